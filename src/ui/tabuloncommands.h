#pragma once

#include <QKeySequence>
#include <QObject>

#include <functional>

class QAction;
class QMenu;

namespace Tabulon {

class AppModel;

// Commit and Roll Back the SQL workspace's open transaction.
extern const QKeySequence commitShortcut;
extern const QKeySequence rollBackShortcut;

// What a window offers the "Database" menu commands: made afresh from its model's current state.
struct TabulonCommandActions {
    bool canOpenSQL = false;
    bool canRefresh = false;
    bool canApply = false;
    bool canFocusFilter = false;
    // The SQL workspace's open transaction.
    bool canEndTransaction = false;
    std::function<void()> openSQL;
    std::function<void()> commit;
    std::function<void()> rollBack;
    std::function<void()> refresh;
    std::function<void()> apply;
    std::function<void()> focusFilter;

    static TabulonCommandActions of(AppModel* model);
};

// The "Database" menu of one window. Each window has its own menu bar here, so its commands and their
// shortcuts act on that window's model alone, which is the focused window whenever they can be used.
class DatabaseMenu : public QObject {
    Q_OBJECT
public:
    DatabaseMenu(AppModel* model, QMenu* menu);

    QAction* openSQLAction() const { return m_openSQL; }
    QAction* refreshAction() const { return m_refresh; }
    QAction* applyAction() const { return m_apply; }
    QAction* focusFilterAction() const { return m_focusFilter; }
    QAction* commitAction() const { return m_commit; }
    QAction* rollBackAction() const { return m_rollBack; }

private:
    void showEnabling();

    AppModel* m_model;
    QAction* m_openSQL;
    QAction* m_refresh;
    QAction* m_apply;
    QAction* m_focusFilter;
    QAction* m_commit;
    QAction* m_rollBack;
};

} // namespace Tabulon
