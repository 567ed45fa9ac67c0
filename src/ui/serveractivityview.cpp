// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/serveractivityview.h"

#include "ui/uistyle.h"
#include "workspace/serveractivity.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>

#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

namespace Tabulon {

namespace {

// The order here is shared by the header labels in the constructor and the text list in
// showSessions, which is read by column number. A column added or moved must change in all three
// places, with columnCount kept last because it sizes the table and ends the cell loop.
enum Column {
    sessionColumn,
    userColumn,
    databaseColumn,
    clientColumn,
    stateColumn,
    timeColumn,
    waitColumn,
    statementColumn,
    columnCount
};

// The session id is stored as data beside the visible text, because the text of the window's own
// sessions carries a suffix and would not parse as a number. Both the session cell of the table
// and column 0 of the lock tree use this role.
constexpr int idRole = Qt::UserRole;

} // namespace

// Units get coarser as the time grows, and the smaller parts are cut off by integer division, not
// rounded. For example, 1234 gives "1.2 s", 119999 gives "119 s", 120000 gives "2 min", 7500000
// (125 minutes) gives "2 h 5 min" and 50 hours gives "2 d 2 h".
QString ServerActivityView::durationText(qint64 milliseconds)
{
    // A negative time yields an empty text, so the cell stays blank.
    if (milliseconds < 0)
        return QString();
    // Only below ten seconds is a decimal shown, and this one is rounded: 9999 reads "10.0 s",
    // while 10000 falls through to the whole seconds and reads "10 s".
    if (milliseconds < 10'000)
        return QStringLiteral("%1 s").arg(QString::number(double(milliseconds) / 1000.0, 'f', 1));
    const qint64 seconds = milliseconds / 1000;
    if (seconds < 120)
        return QStringLiteral("%1 s").arg(seconds);
    const qint64 minutes = seconds / 60;
    if (minutes < 120)
        return QStringLiteral("%1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 48)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes % 60);
    return QStringLiteral("%1 d %2 h").arg(hours / 24).arg(hours % 24);
}

// Takes ownership of the activity and uses it at once, so it must not be null. The tables start
// empty and are filled when the activity first emits sessionsChanged.
ServerActivityView::ServerActivityView(std::unique_ptr<ServerActivity> activity,
                                       const QString& connectionName, QWidget* parent)
    : QDialog(parent)
    , m_activity(std::move(activity))
    , m_pages(new QTabWidget(this))
    , m_table(new QTableWidget(0, columnCount, this))
    , m_locks(new QTreeWidget(this))
    , m_locksProblem(new QLabel(this))
    , m_statement(new QPlainTextEdit(this))
    , m_answer(new QLabel(this))
    , m_pause(new QPushButton(QStringLiteral("Pause"), this))
    , m_refresh(new QPushButton(QStringLiteral("Refresh"), this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel Statement"), this))
    , m_end(new QPushButton(QStringLiteral("End Session"), this))
{
    setWindowTitle(QStringLiteral("Server Activity — %1").arg(connectionName));
    resize(980, 560);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Session"), QStringLiteral("User"),
                                        QStringLiteral("Database"), QStringLiteral("Client"),
                                        QStringLiteral("State"), QStringLiteral("Time"),
                                        QStringLiteral("Wait"), QStringLiteral("Statement")});
    m_table->setAccessibleName(QStringLiteral("Server Sessions"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at most can be selected, which is what lets chosenID answer with a single id.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);
    m_statement->setReadOnly(true);
    m_statement->setAccessibleName(QStringLiteral("Session Statement"));
    m_statement->setFont(QFont(QStringLiteral("monospace")));
    m_answer->setWordWrap(true);
    // Server messages land in this label. As plain text, any markup in them is shown literally and
    // not rendered.
    m_answer->setTextFormat(Qt::PlainText);
    m_pause->setCheckable(true);
    m_pause->setToolTip(QStringLiteral("Stop reading the sessions again every few seconds"));

    m_locks->setAccessibleName(QStringLiteral("Lock Waits"));
    m_locks->setHeaderLabels({QStringLiteral("Session"), QStringLiteral("Waits For"), QStringLiteral("User"),
                              QStringLiteral("State"), QStringLiteral("Statement")});
    m_locks->setRootIsDecorated(true);
    m_locksProblem->setWordWrap(true);
    m_locksProblem->setTextFormat(Qt::PlainText);
    auto* locksPage = new QWidget(this);
    auto* locksLayout = new QVBoxLayout(locksPage);
    locksLayout->setContentsMargins(0, 0, 0, 0);
    locksLayout->addWidget(m_locks, 1);
    locksLayout->addWidget(m_locksProblem);
    m_pages->addTab(m_table, QStringLiteral("Sessions"));
    m_pages->addTab(locksPage, QStringLiteral("Locks"));
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_pages);
    split->addWidget(m_statement);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto* actions = new QHBoxLayout();
    actions->addWidget(m_pause);
    actions->addWidget(m_refresh);
    actions->addStretch(1);
    actions->addWidget(m_cancel);
    actions->addWidget(m_end);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(actions);
    layout->addWidget(split, 1);
    layout->addWidget(m_answer);
    layout->addWidget(buttons);

    // Cancel is the default button, so pressing Enter declines, and closing the box counts as no
    // too.
    confirm = [this](const QString& question) {
        return QMessageBox::question(this, windowTitle(), question, QMessageBox::Cancel | QMessageBox::Yes,
                                     QMessageBox::Cancel) == QMessageBox::Yes;
    };
    connect(m_activity.get(), &ServerActivity::sessionsChanged, this, &ServerActivityView::showSessions);
    // Read problems and the replies to a cancelled statement or ended session share this label, so
    // whichever comes last replaces the other.
    connect(m_activity.get(), &ServerActivity::problemChanged, this,
            [this] { m_answer->setText(m_activity->problem()); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &ServerActivityView::showChosen);
    // The user's wish is remembered apart from the activity's own paused state, because hiding the
    // dialog also pauses the activity and showEvent must know what to go back to.
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_userPaused = paused;
        m_activity->setPaused(paused);
    });
    connect(m_refresh, &QPushButton::clicked, this, [this] { Ui::start(m_activity->refresh()); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { stopChosen(false); });
    connect(m_end, &QPushButton::clicked, this, [this] { stopChosen(true); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Nothing is selected yet, so this turns off both stop buttons.
    showChosen();
}

// Defined here, where ServerActivity is a complete type. The header only declares that class, and
// the unique_ptr needs the full type to delete it.
ServerActivityView::~ServerActivityView() = default;

void ServerActivityView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Reads run only while someone looks.
    m_activity->setPaused(m_userPaused);
}

// Pauses the activity without touching m_userPaused or the Pause button, so the next showEvent
// resumes reading unless the user had paused it.
void ServerActivityView::hideEvent(QHideEvent* event)
{
    m_activity->setPaused(true);
    QDialog::hideEvent(event);
}

// Returns 0 when no row is selected. The row is taken from any selected cell, but the id is read
// from the session column, the only one that carries it.
qint64 ServerActivityView::chosenID() const
{
    const QList<QTableWidgetItem*> chosen = m_table->selectedItems();
    if (chosen.isEmpty())
        return 0;
    const QTableWidgetItem* first = m_table->item(chosen.first()->row(), sessionColumn);
    return first ? first->data(idRole).toLongLong() : 0;
}

// Rebuilds all rows from the activity's latest list. The selection is remembered by session id and
// not by row, since sessions may come, go or change places between two reads.
void ServerActivityView::showSessions()
{
    const qint64 chosen = chosenID();
    // Without this, clearing the selection would run showChosen with nothing chosen, emptying the
    // statement view and losing the place where the user was reading. As the table stays silent
    // until the end, showChosen is called by hand below.
    const QSignalBlocker quiet(m_table);
    m_table->clearSelection();
    const QList<ServerSession>& sessions = m_activity->sessions();
    m_table->setRowCount(int(sessions.size()));
    int chosenRow = -1;
    for (int row = 0; row < int(sessions.size()); ++row) {
        const ServerSession& session = sessions[row];
        // These must stay in the order of the Column values. Whitespace in the statement is
        // collapsed before the cut, so line breaks and indentation do not use up the 300
        // characters; the whole text is still shown by showChosen.
        const QStringList texts{
            session.isTabulon ? QStringLiteral("%1 · Tabulon").arg(session.id) : QString::number(session.id),
            session.user,
            session.database,
            session.client,
            session.state,
            session.milliseconds ? durationText(*session.milliseconds) : QString(),
            session.waitEvent,
            session.statement.simplified().left(300),
        };
        for (int column = 0; column < columnCount; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            if (column == sessionColumn) {
                item->setData(idRole, session.id);
                if (session.isTabulon)
                    item->setToolTip(QStringLiteral("One of this window's own connections"));
            }
            if (column == timeColumn)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (session.isTabulon) {
                QFont font = item->font();
                font.setItalic(true);
                item->setFont(font);
            }
            // The table takes ownership of the item and deletes the one that was in the cell
            // before.
            m_table->setItem(row, column, item);
        }
        if (session.id == chosen)
            chosenRow = row;
    }
    // If the chosen session is gone, nothing is selected again, and showChosen then empties the
    // statement and disables the stop buttons.
    if (chosenRow >= 0)
        m_table->selectRow(chosenRow);
    showChosen();
    showLocks();
}

// Redraws the lock tree from the same read as the session table. A lock wait gives only a session
// id, so user, state and statement are looked up in the session list.
void ServerActivityView::showLocks()
{
    // The map holds pointers into the activity's list, so it must not outlive this call: a later
    // read may replace those sessions.
    QHash<qint64, const ServerSession*> byID;
    for (const ServerSession& session : m_activity->sessions())
        byID.insert(session.id, &session);
    m_locks->clear();
    // A std::function is used because the lambda calls itself for the nested nodes. Sessions in
    // node.blocked become children of the node's item, so a chain of waits reads downwards, one
    // level per wait.
    const std::function<void(const BlockingNode&, QTreeWidgetItem*)> add = [&](const BlockingNode& node,
                                                                               QTreeWidgetItem* parent) {
        // A session missing from the list gives null here. Its row still appears, with its id and
        // object but empty user, state and statement.
        const ServerSession* session = byID.value(node.session);
        const QStringList texts{QString::number(node.session), node.object,
                                session ? session->user : QString(), session ? session->state : QString(),
                                session ? session->statement.simplified().left(300) : QString()};
        auto* item = parent ? new QTreeWidgetItem(parent, texts) : new QTreeWidgetItem(m_locks, texts);
        item->setData(0, idRole, node.session);
        for (const BlockingNode& child : node.blocked)
            add(child, item);
    };
    for (const BlockingNode& root : ServerActivity::blockingTree(m_activity->lockWaits()))
        add(root, nullptr);
    m_locks->expandAll();
    const QString& problem = m_activity->locksProblem();
    // A problem comes first, so an empty tree after a failed read is not reported as having no
    // waits. With rows and no problem the label is blank.
    m_locksProblem->setText(!problem.isEmpty()             ? problem
                            : m_locks->topLevelItemCount() ? QString()
                                                           : QStringLiteral("No session waits for a lock."));
    // Index 1 is the Locks page, added second in the constructor. The number is that of the lock
    // waits, not of the rows in the tree.
    m_pages->setTabText(1, m_activity->lockWaits().isEmpty()
                               ? QStringLiteral("Locks")
                               : QStringLiteral("Locks (%1 waiting)").arg(m_activity->lockWaits().size()));
}

// Runs on a selection change and after every rebuild of the table. It looks the session up again
// by id each time, so no pointer to a session is kept between reads.
void ServerActivityView::showChosen()
{
    const qint64 id = chosenID();
    const ServerSession* chosen = nullptr;
    for (const ServerSession& session : m_activity->sessions()) {
        if (session.id == id)
            chosen = &session;
    }
    // Keep the text where the user may be reading it if it did not change.
    const QString statement = chosen ? chosen->statement : QString();
    // Setting the text would reset the caret and scroll position, so an unchanged statement is
    // left alone.
    if (m_statement->toPlainText() != statement)
        m_statement->setPlainText(statement);
    m_cancel->setEnabled(chosen != nullptr);
    m_end->setEnabled(chosen != nullptr);
}

// Asks first, then cancels the running statement or ends the whole session, and shows the
// outcome's message when the request finishes.
void ServerActivityView::stopChosen(bool wholeSession)
{
    // The id is fixed before the question is asked. Reads may go on while the message box is open
    // and change the selection or the list, so after the question only this id is used, never the
    // session pointer.
    const qint64 id = chosenID();
    const ServerSession* chosen = nullptr;
    for (const ServerSession& session : m_activity->sessions()) {
        if (session.id == id)
            chosen = &session;
    }
    if (!chosen)
        return;
    QString question =
        wholeSession
            ? QStringLiteral("End session %1 of %2? Its open transaction is rolled back "
                             "and its client is disconnected.")
                  .arg(id)
                  .arg(chosen->user)
            : QStringLiteral("Cancel the statement session %1 of %2 is running?").arg(id).arg(chosen->user);
    if (chosen->isTabulon)
        question += QStringLiteral(" It is one of this window's own connections.");
    // With no confirm function set, nothing is stopped.
    if (!confirm || !confirm(question))
        return;
    // The dialog can be closed and deleted while the server is still answering. The pointer then
    // turns null and the reply is dropped.
    QPointer<ServerActivityView> self(this);
    // The view and the task are passed as parameters, which the coroutine keeps in its own frame.
    // Captures would live in the temporary lambda, which is gone before the coroutine resumes.
    Ui::start([](QPointer<ServerActivityView> view, QCoro::Task<Outcome> stopping) -> QCoro::Task<> {
        const Outcome outcome = co_await stopping;
        if (view)
            view->m_answer->setText(outcome.message);
    }(self, wholeSession ? m_activity->endSession(id) : m_activity->cancelStatement(id)));
}

} // namespace Tabulon
