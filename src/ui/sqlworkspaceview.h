#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTabBar;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Tabulon {

class AppModel;
class QueryExplainer;
class QueryPlanSheet;
class QueryTabs;
class SqlEditor;
class SqlHistoryPanel;

// The SQL workspace: the editor, Run/Cancel, Explain, Reconnect, the automatic limit, the status line,
// the running indicator and the history menu, with the result grid below.
class SQLWorkspaceView : public QWidget {
    Q_OBJECT
public:
    // The model runs the statements and switches the tabs; the editor types into `tabs`.
    SQLWorkspaceView(AppModel* model, QueryTabs* tabs, QWidget* parent = nullptr);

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
    QPushButton* reconnectButton() const { return m_reconnect; }
    QCheckBox* autoLimitBox() const { return m_autoLimit; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* runningLabel() const { return m_running; }
    QToolButton* historyButton() const { return m_history; }
    // "Search History…": the panel over the runs of every window, kept between launches.
    QToolButton* searchHistoryButton() const { return m_searchHistory; }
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

    AppModel* m_model;
    QueryTabs* m_tabs;
    QVBoxLayout* m_layout;
    QWidget* m_resultView = nullptr;
    SqlEditor* m_editor;
    QTabBar* m_queryTabBar;
    QToolButton* m_newQueryTab;
    QLineEdit* m_tabTitleEditor = nullptr;
    QTabBar* m_resultTabs;
    QPushButton* m_run;
    QPushButton* m_explain;
    QueryExplainer* m_explainer;
    QueryPlanSheet* m_planSheet = nullptr;
    QPushButton* m_reconnect;
    QCheckBox* m_autoLimit;
    QLabel* m_status;
    QProgressBar* m_spinner;
    QLabel* m_running;
    QToolButton* m_searchHistory = nullptr;
    QPointer<SqlHistoryPanel> m_historyPanel;
    QToolButton* m_history;
    bool m_showingTabText = false; // the editor is being given the tab's text: no edits to report
};

} // namespace Tabulon
