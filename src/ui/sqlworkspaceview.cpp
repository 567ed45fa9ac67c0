/*
 * Lays out the SQL workspace and joins its widgets to the query tabs, the SQL workspace object and
 * the app model. The widgets hold little state of their own: user actions call into those objects,
 * whose change signals run the show… methods, and these read the state afresh and write it to the
 * widgets. Since such writing would itself emit signals, it is done with signals blocked or under
 * a flag, so that it isn't taken for user input. Text goes from the editor to the current tab as
 * edits, and back as a whole only when something else changed it. Questions to the user are asked
 * in boxes that don't block, with the answer handled when they close.
 */
#include "ui/sqlworkspaceview.h"

#include "workspace/savedquerylibrary.h"

#include "ui/savedqueriesview.h"

#include "core/sqlformatter.h"

#include "persistence/apppreferences.h"
#include "ui/queryplansheet.h"
#include "ui/sqleditor.h"
#include "ui/sqlhistorypanel.h"
#include "ui/tabuloncommands.h"
#include "ui/uistyle.h"
#include "workspace/appmodel.h"
#include "workspace/queryexplainer.h"
#include "workspace/sqlworkspace.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// Kept as a constant because showTransaction swaps it for the reason of the lock while the mode is
// locked, and puts it back afterwards.
const QString modeToolTip =
    QStringLiteral("Read-only runs only reads; Auto-commit commits each statement; "
                   "Manual commit keeps a transaction open until Commit or Roll Back");

} // namespace

// Builds the widgets first, then connects them, and calls the show… methods last, as each of these
// touches widgets that must exist by then. The model, tabs and workspace are kept as plain
// pointers and not deleted here, so they have to outlive the view.
SQLWorkspaceView::SQLWorkspaceView(AppModel* model, QueryTabs* tabs, SqlWorkspace* sql, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tabs(tabs)
    , m_sql(sql)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto* panel = new QWidget(this);
    panel->setAutoFillBackground(true);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(16, 16, 16, 16);
    panelLayout->setSpacing(10);

    auto* tabRow = new QHBoxLayout();
    tabRow->setSpacing(4);
    m_queryTabBar = new QTabBar(panel);
    m_queryTabBar->setObjectName(QStringLiteral("queryTabs"));
    m_queryTabBar->setAccessibleName(QStringLiteral("Query Tabs"));
    m_queryTabBar->setDocumentMode(true);
    m_queryTabBar->setExpanding(false);
    m_queryTabBar->setTabsClosable(true);
    m_queryTabBar->setElideMode(Qt::ElideRight);
    m_queryTabBar->setContextMenuPolicy(Qt::CustomContextMenu);
    m_newQueryTab = new QToolButton(panel);
    m_newQueryTab->setObjectName(QStringLiteral("newQueryTab"));
    m_newQueryTab->setText(QStringLiteral("+"));
    m_newQueryTab->setAccessibleName(QStringLiteral("New Query Tab"));
    m_newQueryTab->setToolTip(QStringLiteral("New Query Tab (Ctrl+Shift+N)"));
    m_newQueryTab->setAutoRaise(true);
    tabRow->addWidget(m_queryTabBar, 0);
    tabRow->addWidget(m_newQueryTab);
    tabRow->addStretch(1);
    panelLayout->addLayout(tabRow);

    m_editor = new SqlEditor(panel);
    m_editor->setObjectName(QStringLiteral("sqlEditor"));
    m_editor->setMinimumHeight(140);
    m_editor->setMaximumHeight(220);
    m_editor->setStyleSheet(
        QStringLiteral("SqlEditor { border: 1px solid palette(mid); border-radius: 8px; }"));
    panelLayout->addWidget(m_editor);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(12);
    m_run = new QPushButton(panel);
    m_run->setDefault(true);
    // The explainer reports its errors through the callback, so they land in the same window error
    // as those of other commands. It shares the query run with the workspace, and showState asks
    // it whether explaining is possible just now.
    m_explainer = new QueryExplainer(
        model->connection(), sql->queryRun(),
        [model](const std::optional<QString>& message) { model->setErrorMessage(message); }, this);
    m_explain = new QPushButton(QStringLiteral("Explain"), panel);
    m_explain->setObjectName(QStringLiteral("explainButton"));
    m_explain->setToolTip(
        QStringLiteral("Show the plan of the statement at the cursor without running it (Ctrl+E)"));
    m_reconnect = new QPushButton(
        Ui::symbolIcon(QStringLiteral("arrow.clockwise"), palette().color(QPalette::ButtonText)),
        QStringLiteral("Reconnect"), panel);
    m_mode = new QComboBox(panel);
    m_mode->setObjectName(QStringLiteral("sqlModeBox"));
    m_mode->setAccessibleName(QStringLiteral("SQL Mode"));
    // Each item carries its mode as an int, so that showTransaction can find the item by mode and
    // the activated handler can read the mode back, whatever order the items have.
    for (const SqlMode mode : {SqlMode::readOnly, SqlMode::autoCommit, SqlMode::manualCommit})
        m_mode->addItem(sqlModeName(mode), int(mode));
    m_mode->setToolTip(modeToolTip);
    m_commit = new QPushButton(QStringLiteral("Commit"), panel);
    m_commit->setObjectName(QStringLiteral("commitButton"));
    m_commit->setToolTip(QStringLiteral("Commit the open transaction (%1)")
                             .arg(commitShortcut.toString(QKeySequence::NativeText)));
    m_rollBack = new QPushButton(QStringLiteral("Roll Back"), panel);
    m_rollBack->setObjectName(QStringLiteral("rollBackButton"));
    m_rollBack->setToolTip(QStringLiteral("Roll back the open transaction (%1)")
                               .arg(rollBackShortcut.toString(QKeySequence::NativeText)));
    m_idle = new QLabel(panel);
    m_idle->setObjectName(QStringLiteral("idleTransactionLabel"));
    m_idle->setWordWrap(true);
    m_idle->setStyleSheet(QStringLiteral("color: #d73a49;"));
    m_autoLimit = new QCheckBox(QStringLiteral("Auto LIMIT 1000"), panel);
    m_status = new QLabel(panel);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    m_spinner = new QProgressBar(panel);
    m_spinner->setRange(0, 0); // busy
    m_spinner->setFixedSize(48, 12);
    m_spinner->setTextVisible(false);
    m_running = new QLabel(panel);
    m_running->setForegroundRole(QPalette::PlaceholderText);
    m_history = new QToolButton(panel);
    m_history->setText(QStringLiteral("History"));
    m_history->setIcon(
        Ui::symbolIcon(QStringLiteral("clock.arrow.circlepath"), palette().color(QPalette::ButtonText)));
    m_history->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_history->setPopupMode(QToolButton::InstantPopup);
    m_history->setMenu(new QMenu(m_history));
    // Every run of every window, searchable, beside this window's short menu.
    m_searchHistory = new QToolButton(panel);
    m_searchHistory->setObjectName(QStringLiteral("searchHistoryButton"));
    m_searchHistory->setText(QStringLiteral("Search History…"));
    m_searchHistory->setAccessibleName(QStringLiteral("Search History"));
    m_searchHistory->setIcon(
        Ui::symbolIcon(QStringLiteral("magnifyingglass"), palette().color(QPalette::ButtonText)));
    m_searchHistory->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_searchHistory, &QToolButton::clicked, this, &SQLWorkspaceView::showHistoryPanel);
    m_format = new QToolButton(panel);
    m_format->setObjectName(QStringLiteral("formatButton"));
    m_format->setText(QStringLiteral("Format"));
    m_format->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_format->setPopupMode(QToolButton::MenuButtonPopup);
    auto* formatMenu = new QMenu(m_format);
    m_formatSQL = formatMenu->addAction(QStringLiteral("Format SQL"), this, &SQLWorkspaceView::formatSQL);
    m_formatSQL->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
    // The shortcut works while the focus is in the view or one of its children. For that the
    // action must also belong to the view itself, hence the addAction below; in the menu alone it
    // would be tied to the menu.
    m_formatSQL->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_formatSQL);
    formatMenu->addSeparator();
    // An action group is exclusive by default, so checking one choice unchecks the others.
    // formatSQL reads the checked one when it runs; nothing has to be signalled here.
    m_keywordCase = new QActionGroup(this);
    for (const auto& [text, keywordCase] :
         {std::pair(QStringLiteral("Keywords in Upper Case"), SqlFormatOptions::KeywordCase::upper),
          std::pair(QStringLiteral("Keywords in Lower Case"), SqlFormatOptions::KeywordCase::lower),
          std::pair(QStringLiteral("Keywords as Written"), SqlFormatOptions::KeywordCase::asWritten)}) {
        QAction* choice = formatMenu->addAction(text);
        choice->setCheckable(true);
        choice->setData(int(keywordCase));
        choice->setChecked(keywordCase == SqlFormatOptions::KeywordCase::upper);
        m_keywordCase->addAction(choice);
    }
    m_format->setMenu(formatMenu);
    m_format->setDefaultAction(m_formatSQL);
    // Set again on purpose: setDefaultAction gives the button the action's own text, "Format SQL".
    m_format->setText(QStringLiteral("Format"));
    m_saved = new QToolButton(panel);
    m_saved->setObjectName(QStringLiteral("savedQueriesButton"));
    m_saved->setText(QStringLiteral("Saved"));
    m_saved->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_saved->setPopupMode(QToolButton::InstantPopup);
    auto* savedMenu = new QMenu(m_saved);
    m_saveQuery = savedMenu->addAction(QStringLiteral("Save Query…"), this, [this] {
        SavedQueryLibrary& library = m_model->savedQueries();
        // The library is told the connection right before each sheet opens, as it may have changed
        // since the last time; with no connection it gets an empty key.
        library.setConnection(m_model->currentConnectionKey().value_or(QString()));
        SaveQuerySheet sheet(library, m_editor->text(), this);
        sheet.exec();
    });
    m_openSaved = savedMenu->addAction(QStringLiteral("Saved Queries…"), this, [this] {
        SavedQueryLibrary& library = m_model->savedQueries();
        library.setConnection(m_model->currentConnectionKey().value_or(QString()));
        SavedQueriesView view(library, this);
        // The view lives on the stack and exec() returns only when it is closed, so this
        // connection lasts exactly as long as the dialog. A chosen query opens in a new tab under
        // its saved name.
        connect(&view, &SavedQueriesView::openRequested, this,
                [this](const QString& name, const QString& sql) { m_model->addQueryTab(name, sql); });
        view.exec();
    });
    m_saved->setMenu(savedMenu);
    // Read once, here; the show… methods do not update this button.
    m_saved->setVisible(m_model->savedQueries().isAvailable());
    controls->addWidget(m_run);
    controls->addWidget(m_commit);
    controls->addWidget(m_rollBack);
    controls->addWidget(m_mode);
    controls->addWidget(m_explain);
    controls->addWidget(m_reconnect);
    controls->addWidget(m_autoLimit);
    controls->addWidget(m_status);
    controls->addWidget(m_spinner);
    controls->addWidget(m_running);
    controls->addStretch(1);
    controls->addWidget(m_format);
    controls->addWidget(m_saved);
    controls->addWidget(m_history);
    controls->addWidget(m_searchHistory);
    panelLayout->addLayout(controls);
    panelLayout->addWidget(m_idle);
    m_layout->addWidget(panel);
    m_resultTabs = new QTabBar(this);
    m_resultTabs->setObjectName(QStringLiteral("resultTabs"));
    m_resultTabs->setDocumentMode(true);
    m_resultTabs->setExpanding(false);
    m_layout->addWidget(m_resultTabs);
    // The stretch is the layout's third item, at index 2 after the panel and the result tabs.
    // setResultView counts on that place.
    m_layout->addStretch(1); // replaced by the result view

    // Ctrl+Return (Cmd+Return on macOS) runs what the caret or the selection points at; with Shift, the
    // whole text. While a statement runs they do nothing: only the button cancels.
    const auto addShortcut = [this](const QKeySequence& key, auto act) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, act);
    };
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { runCurrent(); });
    addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), [this] { runAll(); });
    addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), [this] { m_model->addQueryTab(); });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), [this] { m_model->closeQueryTab(m_tabs->current()); });
    const auto step = [this](int by) {
        const qsizetype count = m_tabs->count();
        // The count is added before the remainder is taken because C++ gives a negative remainder
        // for a negative number. With 3 tabs, going back from tab 0 gives (0 - 1 + 3) % 3 = 2, and
        // going on from tab 2 gives (2 + 1 + 3) % 3 = 0.
        m_model->selectQueryTab((m_tabs->current() + by + count) % count);
    };
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [step] { step(1); });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [step] { step(-1); });
    connect(m_newQueryTab, &QToolButton::clicked, this, [this] { m_model->addQueryTab(); });
    connect(m_queryTabBar, &QTabBar::currentChanged, this, [this](int index) {
        m_model->selectQueryTab(index);
        showQueryTabs(); // a refused switch puts the bar back
    });
    connect(m_queryTabBar, &QTabBar::tabCloseRequested, this,
            [this](int index) { m_model->closeQueryTab(index); });
    connect(m_queryTabBar, &QTabBar::tabBarDoubleClicked, this, &SQLWorkspaceView::startRenamingQueryTab);
    connect(m_queryTabBar, &QWidget::customContextMenuRequested, this, &SQLWorkspaceView::showQueryTabMenu);
    connect(tabs, &QueryTabs::changed, this, &SQLWorkspaceView::showQueryTabs);

    // One button both runs and cancels, so the state is read at the click. In a state other than
    // running, runCurrent decides, and it acts only when the run is idle.
    connect(m_run, &QPushButton::clicked, this, [this] {
        const auto state = m_sql->queryRun().state();
        if (state == QueryRun::State::running)
            m_sql->cancelQuery();
        else
            runCurrent();
    });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), [this] { explainCurrent(); });
    connect(m_explain, &QPushButton::clicked, this, &SQLWorkspaceView::explainCurrent);
    connect(m_explainer, &QueryExplainer::explainingChanged, this, &SQLWorkspaceView::showState);
    connect(m_explainer, &QueryExplainer::planChanged, this, &SQLWorkspaceView::showPlan);
    connect(&model->connection(), &OpenConnection::sessionChanged, this, &SQLWorkspaceView::showState);
    connect(m_reconnect, &QPushButton::clicked, this, [this] { Ui::start(m_model->reconnect()); });
    connect(m_autoLimit, &QCheckBox::toggled, this, [this](bool on) { m_sql->setAutoLimitSelects(on); });
    // The tab follows each edit, so a keystroke in a long script hands over one character, not the text.
    connect(m_editor, &SqlEditor::edited, this,
            [this](qsizetype start, qsizetype removed, const QString& text) {
                // While showSQLText is loading a tab's text, the editor's changes come from the
                // tab and must not be sent back to it as edits.
                if (!m_showingTabText)
                    m_tabs->edit(start, removed, text);
            });
    // tabBarClicked, unlike currentChanged, also comes for the tab that is already current, and
    // for a click beside the tabs with -1. The result's number is taken from the tab's data
    // because statements without rows have no tab.
    connect(m_resultTabs, &QTabBar::tabBarClicked, this, [this](int tab) {
        if (tab >= 0)
            m_sql->showStatementResult(m_resultTabs->tabData(tab).toLongLong());
    });

    connect(&sql->queryRun(), &QueryRun::stateChanged, this, &SQLWorkspaceView::showState);
    connect(&model->shownResult(), &ShownResult::statusMessageChanged, this, &SQLWorkspaceView::showState);
    connect(model->preferences().get(), &AppPreferences::autoLimitSelectsChanged, this,
            &SQLWorkspaceView::showState);
    connect(model->preferences().get(), &AppPreferences::queryTimeoutSecondsChanged, this,
            &SQLWorkspaceView::showState);
    connect(&sql->queryRun(), &QueryRun::historyChanged, this, &SQLWorkspaceView::showHistory);
    connect(tabs, &QueryTabs::textChanged, this, &SQLWorkspaceView::showSQLText);
    connect(&sql->queryRun(), &QueryRun::resultsChanged, this, &SQLWorkspaceView::showStatementResults);
    const SqlCompletion& completion = model->sqlCompletion();
    connect(&completion, &SqlCompletion::completerChanged, this,
            [this, &completion] { m_editor->setCompleter(completion.completer()); });
    // The signal above only tells of later changes; the completer that exists already is set by
    // hand.
    m_editor->setCompleter(completion.completer());
    const SqlTransaction& transaction = sql->transaction();
    connect(m_commit, &QPushButton::clicked, this, [this] { Ui::start(m_sql->commit()); });
    connect(m_rollBack, &QPushButton::clicked, this, [this] { Ui::start(m_sql->rollback()); });
    // activated comes only from a choice by the user, not from setCurrentIndex, so showing the
    // mode in the box does not ask to switch it.
    connect(m_mode, &QComboBox::activated, this,
            [this](int index) { switchMode(SqlMode(m_mode->itemData(index).toInt())); });
    for (auto signal :
         {&SqlTransaction::modeChanged, &SqlTransaction::stateChanged, &SqlTransaction::idleChanged})
        connect(&transaction, signal, this, &SQLWorkspaceView::showTransaction);
    // The run's state and the session matter too: the mode box is locked while a run is under way,
    // and whether a transaction can be ended is asked again on each of these signals.
    connect(&sql->queryRun(), &QueryRun::stateChanged, this, &SQLWorkspaceView::showTransaction);
    connect(&model->connection(), &OpenConnection::sessionChanged, this, &SQLWorkspaceView::showTransaction);
    connect(sql, &SqlWorkspace::writeQuestionChanged, this, &SQLWorkspaceView::showWriteQuestion);
    showQueryTabs();
    // The text goes in before the results are shown, since showStatementResults may mark a failed
    // statement by its offset in that text.
    showSQLText();
    showStatementResults();
    showState();
    showHistory();
    showTransaction();
}

// Brings the mode box, the Commit and Roll Back buttons and the idle warning in line with the
// transaction. It changes nothing in the transaction, so it may be called at any time, also just
// to undo a choice in the box that wasn't carried out.
void SQLWorkspaceView::showTransaction()
{
    const SqlTransaction& transaction = m_sql->transaction();
    {
        const QSignalBlocker blocker(m_mode);
        m_mode->setCurrentIndex(m_mode->findData(int(transaction.mode())));
    }
    m_mode->setEnabled(!transaction.isModeLocked() && !m_sql->queryRun().isUnderWay());
    m_mode->setToolTip(transaction.isModeLocked() ? SqlTransaction::lockedRefusal : modeToolTip);
    const bool ending = m_sql->canEndTransaction();
    m_commit->setEnabled(ending);
    m_rollBack->setEnabled(ending);
    // Only where a transaction can be kept open, or one is open anyway.
    const bool shown = transaction.mode() == SqlMode::manualCommit || transaction.isOpen();
    m_commit->setVisible(shown);
    m_rollBack->setVisible(shown);
    m_idle->setText(transaction.isIdle() ? transaction.idleText() : QString());
    m_idle->setVisible(transaction.isIdle());
}

// Keeps one box in step with the workspace's pending question. A new question opens the box, and a
// question withdrawn closes it. While a box is open a further signal changes nothing, so the same
// question is not asked twice.
void SQLWorkspaceView::showWriteQuestion()
{
    const std::optional<SqlWorkspace::WriteQuestion>& question = m_sql->writeQuestion();
    if (!question) {
        if (m_writeQuestion)
            m_writeQuestion->close();
        return;
    }
    if (m_writeQuestion)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("writeQuestion"));
    box->setIcon(QMessageBox::Warning);
    box->setText(question->text);
    box->setInformativeText(question->detail);
    box->setDetailedText(question->sql);
    QPushButton* run = box->addButton(QStringLiteral("Run"), QMessageBox::DestructiveRole);
    run->setObjectName(QStringLiteral("writeQuestionRun"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both land on Cancel, so running the write takes a deliberate choice of the
    // Run button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_writeQuestion = box;
    connect(box, &QMessageBox::finished, this, [this, box, run] {
        // Anything but Run runs nothing, also a box closed without an answer.
        m_sql->answerWriteQuestion(box->clickedButton() == run);
    });
    // open() returns at once and leaves the event loop running; the answer comes later through
    // finished, and the question's texts have been copied into the box by then.
    box->open();
}

// Switches directly when no transaction is open. With one open, the user must first choose to
// commit it or roll it back, and the mode changes only after that has worked. Choosing the mode
// already in force does nothing.
void SQLWorkspaceView::switchMode(SqlMode mode)
{
    const SqlTransaction& transaction = m_sql->transaction();
    if (mode == transaction.mode())
        return;
    if (!transaction.isOpen()) {
        const Outcome switched = m_sql->setMode(mode);
        if (switched.failed())
            m_model->setErrorMessage(switched.message);
        // Also after a refusal: the box already shows what the user picked and has to go back to
        // the mode in force.
        showTransaction();
        return;
    }
    showTransaction(); // the box shows the mode in force until the answer
    if (m_switchQuestion)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("switchModeQuestion"));
    box->setIcon(QMessageBox::Warning);
    box->setText(
        QStringLiteral("Commit the open transaction before switching to %1?").arg(sqlModeName(mode)));
    box->setInformativeText(transaction.stateText() +
                            QStringLiteral(". Rolled back, its changes are gone for good."));
    QPushButton* commit = box->addButton(QStringLiteral("Commit"), QMessageBox::AcceptRole);
    QPushButton* rollBack = box->addButton(QStringLiteral("Roll Back"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_switchQuestion = box;
    // The mode is captured by value, so the answer applies to the mode the question named. Cancel,
    // Escape or closing the box leaves both the transaction and the mode as they were.
    connect(box, &QMessageBox::finished, this, [this, box, commit, rollBack, mode] {
        QAbstractButton* clicked = box->clickedButton();
        if (clicked == commit || clicked == rollBack)
            Ui::start(endThenSwitch(clicked == commit, mode));
    });
    box->open();
}

// Ends the transaction, waits for the outcome without blocking the window, and then sets the mode.
QCoro::Task<> SQLWorkspaceView::endThenSwitch(bool commit, SqlMode mode)
{
    // The view can be destroyed while the commit or rollback is being awaited. The guard is a
    // local of the coroutine, so it can still be read after resuming, when no member may be
    // touched until it has been checked.
    QPointer<SQLWorkspaceView> self(this);
    auto ending = commit ? m_sql->commit() : m_sql->rollback();
    const Outcome ended = co_await ending;
    if (!self)
        co_return;
    // A failed commit leaves its error, and the mode as it was.
    if (!ended.failed() && !m_sql->transaction().isOpen()) {
        const Outcome switched = m_sql->setMode(mode);
        if (switched.failed())
            m_model->setErrorMessage(switched.message);
    }
    showTransaction();
}

// Replaces whatever is below the result tabs, which is the stretch at first and the previous view
// later. The new widget is appended and so takes index 2 again, which keeps the next call right.
// The old view is deleted here, so the one passed in must not be the one already set.
void SQLWorkspaceView::setResultView(QWidget* view)
{
    // takeAt only removes the item from the layout, and deleting the item does not delete a widget
    // it held; that is why the old view is disposed of separately.
    QLayoutItem* old = m_layout->takeAt(2); // after the panel and the result tabs
    delete old;
    if (m_resultView)
        m_resultView->deleteLater();
    m_resultView = view;
    m_layout->addWidget(view, 1);
}

// Runs the selection if there is one, otherwise the statement at the caret. The shortcut calls
// this whatever the state, so the check for idle is what stops a second run from starting, and it
// also makes the key do nothing while disconnected.
void SQLWorkspaceView::runCurrent()
{
    if (m_sql->queryRun().state() != QueryRun::State::idle)
        return;
    if (const auto selection = m_editor->selectionOffsets())
        m_sql->runSelection(selection->first, selection->second);
    else
        m_sql->runStatementAt(m_editor->caretOffset());
}

void SQLWorkspaceView::explainCurrent()
{
    // A selection explains where it starts: one statement is explained at a time.
    const auto selection = m_editor->selectionOffsets();
    // The text comes from the tab and the offset from the editor. They fit together because each
    // edit in the editor is passed on to the tab as it happens.
    Ui::start(m_explainer->explainStatementAt(m_tabs->text(),
                                              selection ? selection->first : m_editor->caretOffset()));
}

// Runs on every change of the plan, including its removal, so it first checks that there is one to
// show.
void SQLWorkspaceView::showPlan()
{
    if (!m_explainer->plan() || m_planSheet)
        return; // an open sheet follows the explainer itself
    m_planSheet = new QueryPlanSheet(m_explainer, this);
    m_planSheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet deletes itself on closing; clearing the pointer then lets the next plan open a new
    // sheet.
    connect(m_planSheet, &QObject::destroyed, this, [this] { m_planSheet = nullptr; });
    m_planSheet->open();
}

void SQLWorkspaceView::runAll()
{
    if (m_sql->queryRun().state() == QueryRun::State::idle)
        m_sql->runAllStatements();
}

// Rebuilds the result tabs from nothing each time the run's results change. Tab numbers and result
// numbers can differ: if the first statement only changed rows, the second gave rows and the third
// failed, tab 0 stands for result 1 and tab 1 for result 2.
void SQLWorkspaceView::showStatementResults()
{
    const QList<SqlStatementResult>& results = m_sql->queryRun().results();
    // Adding and removing tabs changes the current one; blocked, the bar tells nobody about these
    // steps.
    const QSignalBlocker blocker(m_resultTabs);
    while (m_resultTabs->count() > 0)
        m_resultTabs->removeTab(0);
    for (qsizetype i = 0; i < results.size(); ++i) {
        const SqlStatementResult& result = results.at(i);
        if (result.status == SqlStatementResult::Status::changed)
            continue; // no rows to show; its count is in the status line
        const bool failed = result.status == SqlStatementResult::Status::failed;
        const QString title =
            failed ? QStringLiteral("Error")
                   : QStringLiteral("%1 · %2 ms").arg(result.summary()).arg(result.elapsedMilliseconds);
        const int tab = m_resultTabs->addTab(title);
        // Stores the place in the results list, which the click handler passes to
        // showStatementResult.
        m_resultTabs->setTabData(tab, qint64(i));
        m_resultTabs->setTabToolTip(tab, failed ? result.error : result.sql);
        if (failed)
            m_resultTabs->setTabTextColor(tab, QColor(0xd7, 0x3a, 0x49));
        m_resultTabs->setCurrentIndex(tab); // the last one is shown
        // The failed statement is marked in the text, where the database placed the fault if it said.
        if (failed)
            m_editor->markError(result.errorPosition.value_or(result.start));
    }
    // A single result needs no choice, so the bar is hidden. A lone error has no visible tab
    // either, but its mark in the text is set all the same.
    m_resultTabs->setVisible(m_resultTabs->count() > 1);
}

void SQLWorkspaceView::showSQLText()
{
    // Only a change from elsewhere (a history item, an open, another tab) comes here: typing reaches
    // the tab as edits, so the editor keeps its caret.
    const QScopedValueRollback showing(m_showingTabText, true);
    m_editor->setText(m_tabs->text());
}

// Matches the bar to the tabs by adding or removing at its end and then relabelling every tab, so
// it doesn't matter which one was opened or closed. If the first of three is closed, the bar drops
// its third tab and the two left take the new titles.
void SQLWorkspaceView::showQueryTabs()
{
    const QueryTabs& tabs = *m_tabs;
    // Without this, removing a tab or setting the current one would emit currentChanged, whose
    // handler selects a query tab and calls this method again.
    const QSignalBlocker blocker(m_queryTabBar);
    while (m_queryTabBar->count() > tabs.count())
        m_queryTabBar->removeTab(m_queryTabBar->count() - 1);
    while (m_queryTabBar->count() < tabs.count())
        m_queryTabBar->addTab(QString());
    for (int i = 0; i < m_queryTabBar->count(); ++i) {
        const QString& title = tabs.tabs().at(i).title;
        m_queryTabBar->setTabText(i, title);
        m_queryTabBar->setTabToolTip(i, title);
        // The last tab stays: it has no close button.
        if (QWidget* close = m_queryTabBar->tabButton(i, QTabBar::RightSide))
            close->setVisible(tabs.count() > 1);
    }
    m_queryTabBar->setCurrentIndex(int(tabs.current()));
    const bool changeable = m_model->canChangeQueryTabs();
    m_queryTabBar->setEnabled(changeable);
    m_newQueryTab->setEnabled(changeable);
}

// Lays a line edit over the tab's title and renames the tab when the field is finished with. The
// index can be -1, as a double click on the empty part of the bar reports, and is refused. A field
// still open from an earlier rename is deleted first, so there is one at most.
void SQLWorkspaceView::startRenamingQueryTab(int index)
{
    if (index < 0 || index >= m_queryTabBar->count())
        return;
    delete m_tabTitleEditor;
    m_tabTitleEditor = new QLineEdit(m_queryTabBar->tabText(index), m_queryTabBar);
    m_tabTitleEditor->setObjectName(QStringLiteral("tabTitleEditor"));
    m_tabTitleEditor->setAccessibleName(QStringLiteral("Tab Name"));
    m_tabTitleEditor->setGeometry(m_queryTabBar->tabRect(index));
    m_tabTitleEditor->selectAll();
    m_tabTitleEditor->show();
    m_tabTitleEditor->setFocus();
    QPointer<QLineEdit> field = m_tabTitleEditor;
    const auto finish = [this, field, index](bool keep) {
        // Several signals can end the same edit: Return emits both returnPressed and
        // editingFinished, and hiding the field takes its focus, which can emit editingFinished
        // again. Only the first call gets past this test.
        if (!field || field != m_tabTitleEditor)
            return;
        // Cleared before the field is hidden. After Escape this matters most: an editingFinished
        // caused by hiding would otherwise call finish(true) and save the title the user meant to
        // drop.
        m_tabTitleEditor = nullptr;
        const QString title = field->text();
        field->hide();
        // Deleted later, not now, because this code runs inside a signal of the field itself.
        field->deleteLater();
        if (keep)
            m_tabs->rename(index, title);
        m_editor->setFocus();
    };
    connect(m_tabTitleEditor, &QLineEdit::returnPressed, this, [finish] { finish(true); });
    connect(m_tabTitleEditor, &QLineEdit::editingFinished, this, [finish] { finish(true); });
    // The shortcut belongs to the field and goes with it, and it acts only while the field has the
    // focus, so Escape keeps its usual meaning elsewhere.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_tabTitleEditor);
    escape->setContext(Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, this, [finish] { finish(false); });
}

// exec() waits for the choice, so the menu can live on the stack. A right click beside the tabs
// gives -1 and opens no menu.
void SQLWorkspaceView::showQueryTabMenu(const QPoint& position)
{
    const int index = m_queryTabBar->tabAt(position);
    if (index < 0)
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Rename…"), this, [this, index] { startRenamingQueryTab(index); });
    QAction* close =
        menu.addAction(QStringLiteral("Close Tab"), this, [this, index] { m_model->closeQueryTab(index); });
    // The same rule as for the close buttons: a single tab can't be closed, and none can while the
    // model doesn't allow changes to the tabs.
    close->setEnabled(m_tabs->count() > 1 && m_model->canChangeQueryTabs());
    menu.exec(m_queryTabBar->mapToGlobal(position));
}

// Shows the state of the run in the controls. It is called for changes of the run, the session,
// the status message, the preferences and the explainer, so it reads everything afresh and doesn't
// ask what changed.
void SQLWorkspaceView::showState()
{
    using State = QueryRun::State;
    const State state = m_sql->queryRun().state();
    const bool active = state == State::running || state == State::cancelling;
    m_run->setIcon(Ui::symbolIcon(active ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"),
                                  palette().color(QPalette::ButtonText)));
    m_run->setText(state == State::running      ? QStringLiteral("Cancel")
                   : state == State::cancelling ? QStringLiteral("Cancelling…")
                                                : QStringLiteral("Run"));
    // Enabled to start a run or to cancel one. It is off while a cancel is under way, so that
    // isn't asked for twice, and off while disconnected, when Reconnect is shown instead.
    m_run->setEnabled(state == State::idle || state == State::running);
    m_reconnect->setVisible(state == State::disconnected);
    m_explain->setEnabled(m_explainer->canExplain());
    {
        // setChecked would otherwise emit toggled, and its handler would write the value just read
        // back to the workspace as if the user had chosen it.
        const QSignalBlocker blocker(m_autoLimit);
        m_autoLimit->setChecked(m_sql->autoLimitSelects());
    }
    m_status->setText(m_model->sqlStatusMessage());
    const qint64 timeout = m_sql->timeoutSeconds();
    m_running->setText(QStringLiteral("Running (%1 s timeout)").arg(timeout));
    m_running->setVisible(state == State::running);
    m_spinner->setVisible(state == State::running);
    // Whether tabs can be changed is asked again here, so that the tab bar and the + button follow
    // the run's state too.
    showQueryTabs();
}

SqlHistoryPanel* SQLWorkspaceView::historyPanel() const
{
    return m_historyPanel;
}

void SQLWorkspaceView::showHistoryPanel()
{
    auto* panel =
        new SqlHistoryPanel(m_sql->historyStore(), m_model->currentConnectionKey().value_or(QString()), this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    m_historyPanel = panel;
    // The statement opens in a new tab without a given title, so the text being edited stays. The
    // short History menu differs: it replaces the current tab's text.
    connect(panel, &SqlHistoryPanel::reopenRequested, this,
            [this](const QString& sql) { m_model->addQueryTab(QString(), sql); });
    panel->open();
}

// Fills the short menu again from the run's history, and hides each of the two history buttons
// when it has nothing to offer: no runs yet, or no store to search.
void SQLWorkspaceView::showHistory()
{
    QMenu* menu = m_history->menu();
    menu->clear();
    for (const QString& text : m_sql->queryRun().history()) {
        // Choosing an entry only puts its text in the editor; it does not run it.
        QString title = text;
        title.replace(QLatin1Char('&'), QLatin1String("&&")); // an ampersand is not a mnemonic here
        // The action captures the text as it was run, not the title with its doubled ampersands.
        // Setting it on the tab brings it to the editor through textChanged and showSQLText.
        menu->addAction(title, this, [this, text] { m_tabs->setText(text); });
    }
    m_history->setVisible(!m_sql->queryRun().history().isEmpty());
    m_searchHistory->setVisible(m_sql->historyStore() != nullptr);
}

// Formats the selection, or the whole text when nothing is selected, by the rules of the connected
// database and the keyword case checked in the menu.
void SQLWorkspaceView::formatSQL()
{
    const std::optional<DatabaseKind> kind = m_model->connection().kind();
    SqlFormatOptions options;
    if (const QAction* chosen = m_keywordCase->checkedAction())
        options.keywordCase = SqlFormatOptions::KeywordCase(chosen->data().toInt());
    // Without a connection there is no database kind to go by, and SQLite's is used, so formatting
    // works before connecting too.
    const SqlFormatter formatter(kind.value_or(DatabaseKind::sqlite), options);
    // Through the editor's own replace, so the change is one step of its undo and reaches the tab as an edit.
    if (!m_editor->hasSelectedText())
        m_editor->selectAll(true);
    const QString before = m_editor->selectedText();
    const QString after = formatter.format(before);
    // Text that is already formatted is left alone, so it adds no empty step to the undo history
    // and sends the tab no edit.
    if (after != before)
        m_editor->replaceSelectedText(after);
}

} // namespace Tabulon
