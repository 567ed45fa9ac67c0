/*
 * Builds the start screen once, as a scrolling column, and connects its buttons. Creating the
 * sample goes straight to the model, while opening a file is only announced by a signal for the
 * owner of the view to act on. A request from the saved connections opens a profile editor, which
 * lives apart from the column and is tracked until it is destroyed.
 */
#include "ui/welcomeview.h"

#include "ui/applicationicon.h"
#include "ui/connectionprofileviews.h"
#include "ui/serverconnectionform.h"
#include "ui/uistyle.h"
#include "workspace/appmodel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Tabulon {

// The child widgets start without a parent. Adding them to layouts, and the content to the scroll
// area, gives them their owners, so a widget created here but left out of a layout would float
// free and not be deleted with the view.
WelcomeView::WelcomeView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_icon(new QLabel)
    , m_title(new QLabel(QStringLiteral("Tabulon")))
    , m_subtitle(new QLabel(QStringLiteral("Connect to a database to browse, filter and edit its tables.")))
    , m_openFile(new QPushButton(QStringLiteral("Open SQLite File")))
    , m_createSample(new QPushButton(QStringLiteral("Create Sample")))
    , m_saved(new SavedConnectionsView(model))
    , m_serverForm(new ServerConnectionForm(model->serverForm(), model))
{
    m_icon->setObjectName(QStringLiteral("applicationIcon"));
    // The pixel ratio is read once, at construction, so the icon is rendered for the ratio known
    // then.
    m_icon->setPixmap(Ui::applicationIconPixmap(64, devicePixelRatioF()));
    m_icon->setAccessibleName(QStringLiteral("Tabulon"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(44);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignHCenter);
    Ui::makeSecondary(m_subtitle);
    m_subtitle->setAlignment(Qt::AlignHCenter);

    auto* titleBlock = new QWidget;
    auto* titleLayout = new QVBoxLayout(titleBlock);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(8);
    titleLayout->addWidget(m_icon, 0, Qt::AlignHCenter);
    titleLayout->addWidget(m_title, 0, Qt::AlignHCenter);
    titleLayout->addWidget(m_subtitle, 0, Qt::AlignHCenter);

    // Large buttons; the file button is the prominent one.
    const QColor iconColor = palette().color(QPalette::ButtonText);
    m_openFile->setObjectName(QStringLiteral("openFileButton"));
    m_openFile->setIcon(Ui::symbolIcon(QStringLiteral("folder"), iconColor));
    m_openFile->setDefault(true);
    m_openFile->setMinimumHeight(34);
    m_createSample->setObjectName(QStringLiteral("createSampleButton"));
    m_createSample->setIcon(Ui::symbolIcon(QStringLiteral("sparkles"), iconColor));
    m_createSample->setMinimumHeight(34);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_openFile);
    buttons->addWidget(m_createSample);
    // Takes the spare width, so the two buttons stay at the left at their own size.
    buttons->addStretch(1);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(24);
    layout->addWidget(titleBlock, 0, Qt::AlignLeft);
    layout->addLayout(buttons);
    layout->addWidget(m_saved);
    layout->addWidget(divider);
    layout->addWidget(m_serverForm, 0, Qt::AlignLeft);
    // Takes the spare height in a tall window, which keeps the sections together at the top.
    layout->addStretch(1);

    // A short window still reaches every part of the screen.
    auto* scroll = new QScrollArea;
    // The content already has its layout here, as QScrollArea requires; the scroll area now owns
    // it.
    scroll->setWidget(content);
    // Lets the content follow the width of the viewport; otherwise it would stay at its own
    // preferred size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Signal to signal: the checked flag of clicked is dropped, as importerRequested takes no
    // argument.
    connect(m_openFile, &QPushButton::clicked, this, &WelcomeView::importerRequested);
    connect(m_createSample, &QPushButton::clicked, this,
            [this] { Ui::start(m_model->createSampleDatabase()); });
    connect(m_saved, &SavedConnectionsView::editorRequested, this, &WelcomeView::presentEditor);
}

void WelcomeView::presentEditor(const ConnectionProfile& profile)
{
    // A request made while an editor exists is dropped, not queued.
    if (m_editor)
        return; // one sheet at a time
    m_editor = new ConnectionProfileEditor(m_model, profile, this);
    // The editor deletes itself once closed, which resets the QPointer to null and so lets the
    // next request through. With a plain pointer the test above would see a dangling address.
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once instead of waiting for the editor to close, so nothing after this call may
    // count on a result.
    m_editor->open();
}

} // namespace Tabulon
