/*
 * Builds a window's database commands and keeps their enabled state in step with its model. A
 * snapshot pairs flags, fixed when it is taken, with closures that act on the model later. The
 * menu takes one snapshot to enable or disable its actions and another at each trigger. The
 * closures do not look at the flags, so whoever calls one must test its flag first, as the
 * handlers here do.
 */
#include "ui/tabuloncommands.h"

#include "ui/uistyle.h"
#include "workspace/appmodel.h"

#include <QAction>
#include <QMenu>

namespace Tabulon {

// The extern declarations in the included header give these constants external linkage; const
// alone would keep them local to this file.
const QKeySequence commitShortcut(Qt::CTRL | Qt::ALT | Qt::Key_Return);
const QKeySequence rollBackShortcut(Qt::CTRL | Qt::ALT | Qt::Key_Z);

// The closures hold the bare model pointer, so a snapshot must not be kept longer than the model.
TabulonCommandActions TabulonCommandActions::of(AppModel* model)
{
    TabulonCommandActions actions;
    actions.canOpenSQL = model->screen() == AppModel::Screen::database;
    actions.canRefresh = model->canRefresh();
    actions.canApply = model->canApplyPendingChanges();
    actions.canFocusFilter = model->canFocusTableFilter();
    actions.openSQL = [model] { model->showSQLWorkspace(); };
    actions.refresh = [model] { Ui::start(model->refresh()); };
    actions.apply = [model] { Ui::start(model->applyPendingChanges()); };
    actions.focusFilter = [model] { model->requestFilterFocus(); };
    // One flag serves both Commit and Roll Back, so the two are enabled and disabled together.
    actions.canEndTransaction = model->sqlWorkspace().canEndTransaction();
    actions.commit = [model] { Ui::start(model->sqlWorkspace().commit()); };
    actions.rollBack = [model] { Ui::start(model->sqlWorkspace().rollback()); };
    return actions;
}

// Being a child of the menu, this object goes when the menu does, and its connections with it.
DatabaseMenu::DatabaseMenu(AppModel* model, QMenu* menu)
    : QObject(menu)
    , m_model(model)
{
    // Captures by reference are fine here because add is called only inside this constructor. The
    // triggered handler runs long after, so it copies invoke instead.
    const auto add = [&](const QString& text, const QKeySequence& shortcut, auto invoke) {
        QAction* action = menu->addAction(text);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, invoke] {
            // The state may have moved since the menu was last updated: ask again at the moment of use.
            const TabulonCommandActions actions = TabulonCommandActions::of(m_model);
            invoke(actions);
        });
        return action;
    };
    m_openSQL = add(QStringLiteral("Open SQL Editor"), QKeySequence(Qt::CTRL | Qt::Key_T),
                    [](const TabulonCommandActions& a) {
                        if (a.canOpenSQL)
                            a.openSQL();
                    });
    m_refresh = add(QStringLiteral("Refresh"), QKeySequence(Qt::CTRL | Qt::Key_R),
                    [](const TabulonCommandActions& a) {
                        if (a.canRefresh)
                            a.refresh();
                    });
    menu->addSeparator();
    m_apply = add(QStringLiteral("Apply Pending Changes"), QKeySequence(Qt::CTRL | Qt::Key_S),
                  [](const TabulonCommandActions& a) {
                      if (a.canApply)
                          a.apply();
                  });
    m_focusFilter = add(QStringLiteral("Focus Table Filter"), QKeySequence(Qt::CTRL | Qt::Key_F),
                        [](const TabulonCommandActions& a) {
                            if (a.canFocusFilter)
                                a.focusFilter();
                        });

    menu->addSeparator();
    // The SQL workspace's buttons beside Run do the same; the shortcuts live here, once per window.
    m_commit = add(QStringLiteral("Commit"), commitShortcut, [](const TabulonCommandActions& a) {
        if (a.canEndTransaction)
            a.commit();
    });
    m_rollBack = add(QStringLiteral("Roll Back"), rollBackShortcut, [](const TabulonCommandActions& a) {
        if (a.canEndTransaction)
            a.rollBack();
    });
    // Qt does not fire the shortcut of a disabled action. The signals from here on must therefore
    // keep the enabling current even if the user never opens the menu.
    connect(&model->sqlWorkspace().transaction(), &SqlTransaction::stateChanged, this,
            &DatabaseMenu::showEnabling);

    // The braced list deduces a single pointer type, so the signals in it must share one signature
    // and one class.
    for (auto signal : {&AppModel::screenChanged, &AppModel::workspaceModeChanged})
        connect(model, signal, this, &DatabaseMenu::showEnabling);
    for (auto signal : {&StagedChanges::changesChanged, &StagedChanges::isApplyingChanged})
        connect(&model->stagedChanges(), signal, this, &DatabaseMenu::showEnabling);
    connect(&model->connection(), &OpenConnection::sessionChanged, this, &DatabaseMenu::showEnabling);
    connect(&model->queryRun(), &QueryRun::stateChanged, this, &DatabaseMenu::showEnabling);
    connect(&model->browsedTable(), &BrowsedTable::tableChanged, this, &DatabaseMenu::showEnabling);
    // Catches, just before the menu is seen, a change that none of the signals above announced.
    connect(menu, &QMenu::aboutToShow, this, &DatabaseMenu::showEnabling);
    // Must come after all six actions are made, because it dereferences each of them.
    showEnabling();
}

void DatabaseMenu::showEnabling()
{
    const TabulonCommandActions actions = TabulonCommandActions::of(m_model);
    m_openSQL->setEnabled(actions.canOpenSQL);
    m_refresh->setEnabled(actions.canRefresh);
    m_apply->setEnabled(actions.canApply);
    m_focusFilter->setEnabled(actions.canFocusFilter);
    m_commit->setEnabled(actions.canEndTransaction);
    m_rollBack->setEnabled(actions.canEndTransaction);
}

} // namespace Tabulon
