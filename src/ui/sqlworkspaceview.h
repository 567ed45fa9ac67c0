#pragma once

#include "core/sqlmode.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QComboBox;

class QLabel;
class QLineEdit;
class QTabBar;
class QProgressBar;
class QPushButton;
class QActionGroup;
class QToolButton;
class QVBoxLayout;

namespace Tabulon {

class AppModel;
class QueryExplainer;
class QueryPlanSheet;
class QueryTabs;
class SqlEditor;
class SqlHistoryPanel;
class SqlWorkspace;

// The SQL workspace: the editor, Run/Cancel, Explain, Reconnect, the automatic limit, the status line,
// the running indicator and the history menu, with the result grid below.
class SQLWorkspaceView : public QWidget {
    Q_OBJECT
public:
    // The model runs the statements and switches the tabs; the editor types into `tabs`.
    SQLWorkspaceView(AppModel* model, QueryTabs* tabs, SqlWorkspace* sql, QWidget* parent = nullptr);

    // Puts the result grid under the editor panel.
    void setResultView(QWidget* view);

    SqlEditor* editor() const { return m_editor; }
    // The editor's tabs, each with its own text and results: "+" (Ctrl+Shift+N) opens one, Ctrl+F4 closes
    // the current one, Ctrl+Page Down and Ctrl+Page Up move between them, a double click renames one.
    QTabBar* queryTabBar() const { return m_queryTabBar; }
    QToolButton* newQueryTabButton() const { return m_newQueryTab; }
    // The field over a tab while it is renamed; none otherwise.
    QLineEdit* tabTitleEditor() const { return m_tabTitleEditor; }
    void startRenamingQueryTab(int index);
    // One tab per statement result of the last run, shown when there is more than one.
    QTabBar* resultTabs() const { return m_resultTabs; }
    QPushButton* runButton() const { return m_run; }
    // The SQL mode of the connection, and Commit and Roll Back of its open transaction.
    QComboBox* modeBox() const { return m_mode; }
    QPushButton* commitButton() const { return m_commit; }
    QPushButton* rollBackButton() const { return m_rollBack; }
    // Points out an open transaction that has sat idle.
    QLabel* idleLabel() const { return m_idle; }
    // The question before a guarded write, while one is asked.
    QMessageBox* writeQuestionBox() const { return m_writeQuestion; }
    QPushButton* reconnectButton() const { return m_reconnect; }
    QCheckBox* autoLimitBox() const { return m_autoLimit; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* runningLabel() const { return m_running; }
    QToolButton* historyButton() const { return m_history; }
    // "Search History…": the panel over the runs of every window, kept between launches.
    QToolButton* searchHistoryButton() const { return m_searchHistory; }
    // "Format": "Format SQL" (Ctrl+Alt+F) lays out the selection, or the whole text, with the keyword case
    // chosen in the same menu.
    QToolButton* formatButton() const { return m_format; }
    QAction* formatAction() const { return m_formatSQL; }
    void formatSQL();
    // "Saved": "Save Query…" keeps the tab's text in the library, "Saved Queries…" opens one into a tab.
    QToolButton* savedQueriesButton() const { return m_saved; }
    QAction* saveQueryAction() const { return m_saveQuery; }
    QAction* openSavedQueriesAction() const { return m_openSaved; }
    // The panel "Search History…" opened, while it is open.
    SqlHistoryPanel* historyPanel() const;
    // "Explain" (Ctrl+E): the plan of the statement under the caret, in the "Query Plan" sheet.
    QPushButton* explainButton() const { return m_explain; }
    QueryExplainer* explainer() const { return m_explainer; }
    QueryPlanSheet* planSheet() const { return m_planSheet; }

private:
    void showState();
    void showHistory();
    void showHistoryPanel();
    void showSQLText();
    void showQueryTabs();
    void showQueryTabMenu(const QPoint& position);
    void showStatementResults();
    // Ctrl+Return: the selection, or else the statement under the caret; Ctrl+Shift+Return: every one.
    void runCurrent();
    void runAll();
    void explainCurrent();
    void showPlan();
    void showTransaction();
    void showWriteQuestion();
    // Switches the mode; with a transaction open, asks first whether to commit or roll it back.
    void switchMode(SqlMode mode);
    QCoro::Task<> endThenSwitch(bool commit, SqlMode mode);

    AppModel* m_model;
    QueryTabs* m_tabs;
    SqlWorkspace* m_sql;
    QVBoxLayout* m_layout;
    QWidget* m_resultView = nullptr;
    SqlEditor* m_editor;
    QTabBar* m_queryTabBar;
    QToolButton* m_newQueryTab;
    QLineEdit* m_tabTitleEditor = nullptr;
    QTabBar* m_resultTabs;
    QPushButton* m_run;
    QComboBox* m_mode;
    QPushButton* m_commit;
    QPushButton* m_rollBack;
    QLabel* m_idle;
    QPointer<QMessageBox> m_writeQuestion;
    QPointer<QMessageBox> m_switchQuestion;
    QPushButton* m_explain;
    QueryExplainer* m_explainer;
    QueryPlanSheet* m_planSheet = nullptr;
    QPushButton* m_reconnect;
    QCheckBox* m_autoLimit;
    QLabel* m_status;
    QProgressBar* m_spinner;
    QLabel* m_running;
    QToolButton* m_searchHistory = nullptr;
    QToolButton* m_format = nullptr;
    QAction* m_formatSQL = nullptr;
    QActionGroup* m_keywordCase = nullptr;
    QToolButton* m_saved = nullptr;
    QAction* m_saveQuery = nullptr;
    QAction* m_openSaved = nullptr;
    QPointer<SqlHistoryPanel> m_historyPanel;
    QToolButton* m_history;
    bool m_showingTabText = false; // the editor is being given the tab's text: no edits to report
};

} // namespace Tabulon
