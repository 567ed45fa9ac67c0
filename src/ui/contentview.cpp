/*
 * Switches between the start screen and the open database, and turns the model's messages and SSH
 * host key question into dialogs. Signals from the model or a page call the functions here, which
 * read the model's current state, and the dialogs' results go back to the model. Each dialog is
 * opened without blocking and kept in a guarded pointer, which also tells whether one of its kind
 * is already up. The finished handlers reset that pointer before they touch the model, because a
 * change there can signal straight back into these functions.
 */
#include "ui/contentview.h"

#include "ui/databaseview.h"
#include "ui/uistyle.h"
#include "ui/welcomeview.h"
#include "workspace/appmodel.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace Tabulon {

ContentView::ContentView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_pages(new QStackedWidget)
    , m_welcome(new WelcomeView(model))
    , m_database(new DatabaseView(model))
{
    m_database->setObjectName(QStringLiteral("databasePage"));
    // The pages were made without a parent; adding them hands their ownership to the stack.
    m_pages->addWidget(m_welcome);
    m_pages->addWidget(m_database);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    connect(m_welcome, &WelcomeView::importerRequested, this, &ContentView::presentImporter);
    connect(m_model, &AppModel::screenChanged, this, &ContentView::showScreen);
    connect(m_model, &AppModel::errorMessageChanged, this, &ContentView::showAlerts);
    connect(m_model, &AppModel::infoMessageChanged, this, &ContentView::showAlerts);
    connect(m_model, &AppModel::sshHostKeyQuestionChanged, this, &ContentView::showHostKeyQuestion);
    // The signal reports only later changes, so the first page is chosen by hand.
    showScreen();
    // A message left by the model's construction (an unreadable profiles file) shows once the window does.
    QTimer::singleShot(0, this, &ContentView::showAlerts);
}

// Defined here because converting to QWidget* needs the full DatabaseView class, which the header
// only forward-declares.
QWidget* ContentView::databasePage() const
{
    return m_database;
}

QWidget* ContentView::currentPage() const
{
    return m_pages->currentWidget();
}

void ContentView::showScreen()
{
    // Every screen value other than database shows the start page. The cast gives both branches a
    // common type, as the two page pointers have none of their own.
    m_pages->setCurrentWidget(
        m_model->screen() == AppModel::Screen::database ? static_cast<QWidget*>(m_database) : m_welcome);
}

void ContentView::presentImporter()
{
    // A second request while the picker is up does nothing. The pointer turns null by itself once
    // the closed dialog is deleted, which allows the next one.
    if (m_importer)
        return;
    auto* dialog = new QFileDialog(this, QStringLiteral("Open SQLite File"));
    dialog->setObjectName(QStringLiteral("sqliteFilePicker"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The database types first, then any file.
    dialog->setNameFilters(Ui::sqliteFileNameFilters());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::filesSelected, this, &ContentView::importerCompleted);
    // The picker is a window of its own: closing it leaves no window active where the window manager
    // doesn't hand activation back, and then only typing reaches the window, not its shortcuts (Run,
    // range copy). The window takes activation back itself.
    connect(dialog, &QDialog::finished, this, [this] {
        if (QWidget* own = window(); own && own->isVisible())
            own->activateWindow();
    });
    m_importer = dialog;
    dialog->open();
}

void ContentView::importerCompleted(const QStringList& files)
{
    if (files.isEmpty())
        return; // nothing chosen: nothing to say either
    Ui::start(m_model->openSQLiteFile(files.first()));
}

// Opens an alert or updates the one on screen. With error "A" and information "B" both set, "A"
// shows first; closing it clears the error, and the deferred call then shows "B".
void ContentView::showAlerts()
{
    const std::optional<QString>& error = m_model->errorMessage();
    const std::optional<QString>& info = m_model->infoMessage();
    // Only the message of the open alert's own kind counts here; one of the other kind waits until
    // this alert closes.
    if (m_alert) {
        // The alert on screen follows its message, and goes when the message does.
        const std::optional<QString>& shown = m_alertIsError ? error : info;
        if (shown)
            m_alert->setText(*shown);
        else
            m_alert->done(QMessageBox::Cancel);
        return;
    }
    if (!error && !info)
        return;
    m_alertIsError = error.has_value();
    auto* box = new QMessageBox(this);
    box->setObjectName(m_alertIsError ? QStringLiteral("errorAlert") : QStringLiteral("infoAlert"));
    box->setWindowTitle(m_alertIsError ? QStringLiteral("Database Error") : QStringLiteral("Tabulon"));
    box->setIcon(m_alertIsError ? QMessageBox::Warning : QMessageBox::Information);
    box->setText(m_alertIsError ? *error : *info);
    // Messages can hold characters such as < and &, which must appear as written and not be read
    // as markup.
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A save the secret store refused can still go ahead without the password, if the user says so.
    QPushButton* withoutPassword = nullptr;
    // The button stays null when there is no offer, and the finished handler uses that to know
    // whether one has to be settled.
    if (m_alertIsError && m_model->savedConnections().passwordlessSaveOffer()) {
        withoutPassword = box->addButton(QStringLiteral("Save Without Password"), QMessageBox::AcceptRole);
        withoutPassword->setObjectName(QStringLiteral("saveWithoutPasswordButton"));
    }
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    // Return and Escape both mean OK, so saving without the password takes a deliberate choice.
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = box;
    // The kind is captured by value, since m_alertIsError is overwritten when another alert opens.
    connect(box, &QMessageBox::finished, this, [this, box, withoutPassword, isError = m_alertIsError] {
        m_alert = nullptr;
        if (withoutPassword) {
            // Any other way out, including done() after the message went away, drops the offer.
            if (box->clickedButton() == withoutPassword)
                m_model->saveProfileWithoutPassword();
            else
                m_model->savedConnections().dropPasswordlessSaveOffer();
        }
        // Closing clears the message it showed; the other message, if any, shows next.
        if (isError)
            m_model->setErrorMessage(std::nullopt);
        else
            m_model->setInfoMessage(std::nullopt);
        // Deferred so that this box finishes closing first; with no message left, the call returns
        // without opening anything.
        QTimer::singleShot(0, this, &ContentView::showAlerts);
    });
    box->open();
}

void ContentView::showHostKeyQuestion()
{
    const std::optional<AppModel::SSHHostKeyQuestion>& question = m_model->sshHostKeyQuestion();
    // The model has no question any more, so the box closes; its handler then finds none and sends
    // no answer.
    if (!question) {
        if (m_hostKeyQuestion)
            m_hostKeyQuestion->done(QMessageBox::Cancel);
        return;
    }
    if (m_hostKeyQuestion)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("sshHostKeyQuestion"));
    box->setWindowTitle(QStringLiteral("Unknown SSH Host"));
    box->setIcon(QMessageBox::Question);
    box->setText(QStringLiteral("The authenticity of the SSH host %1:%2 can't be established.")
                     .arg(question->host)
                     .arg(question->port));
    box->setInformativeText(
        QStringLiteral("Its key fingerprint is %1.\n\nAccept it only if it is the "
                       "fingerprint the host's administrator gave you; it is then kept in "
                       "known_hosts.")
            .arg(question->fingerprint));
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* accept = box->addButton(QStringLiteral("Accept and Connect"), QMessageBox::AcceptRole);
    accept->setObjectName(QStringLiteral("acceptHostKeyButton"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both decline, so a host key is never accepted by a stray key press.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_hostKeyQuestion = box;
    connect(box, &QMessageBox::finished, this, [this, box, accept] {
        m_hostKeyQuestion = nullptr;
        // Reached when the model withdrew the question itself: there is nothing left to accept or
        // decline.
        if (!m_model->sshHostKeyQuestion())
            return;
        if (box->clickedButton() == accept)
            Ui::start(m_model->acceptSSHHostKey());
        else
            m_model->declineSSHHostKey();
    });
    box->open();
}

} // namespace Tabulon
