// Switching the SQL workspace's tabs: each tab takes the results on screen with it and brings back its
// own, so the switches span the tabs, the query run and the result grid.

#include "persistence/windowstate.h"
#include "workspace/appmodel.h"

namespace Tabulon {

bool AppModel::canChangeQueryTabs() const
{
    return !m_sql.queryRun().isUnderWay();
}

void AppModel::addQueryTab(const QString& title, const QString& text)
{
    if (!canChangeQueryTabs())
        return;
    keepResultsInCurrentTab();
    m_queryTabs.setCurrent(m_queryTabs.add(title, text));
    showCurrentTabResults();
}

void AppModel::closeQueryTab(qsizetype index)
{
    if (!canChangeQueryTabs())
        return;
    const bool wasCurrent = index == m_queryTabs.current();
    if (m_queryTabs.close(index) && wasCurrent)
        showCurrentTabResults();
}

void AppModel::selectQueryTab(qsizetype index)
{
    if (!canChangeQueryTabs() || index == m_queryTabs.current() || index < 0 || index >= m_queryTabs.count())
        return;
    keepResultsInCurrentTab();
    m_queryTabs.setCurrent(index);
    showCurrentTabResults();
}

void AppModel::keepResultsInCurrentTab()
{
    QueryTab& tab = m_queryTabs.currentTab();
    tab.results = m_sql.queryRun().results();
    tab.status = m_shown.statusMessage();
    // The grid shows the table's page in the Data view; only a result of free SQL belongs to the tab.
    tab.rows = m_workspaceMode == WorkspaceMode::sql ? m_shown.rows() : ResultSet();
}

void AppModel::showCurrentTabResults()
{
    const QueryTab& tab = m_queryTabs.currentTab();
    m_cells.setSelectedCell(std::nullopt);
    m_sql.queryRun().setResults(tab.results);
    if (m_workspaceMode == WorkspaceMode::sql)
        m_shown.setRows(tab.rows);
    m_shown.setStatusMessage(tab.status);
}

void AppModel::loadQueryTabs(const QString& connectionKey, const QString& defaultText)
{
    m_queryTabs.load(m_windowState->windowID(), connectionKey, defaultText);
    m_sql.queryRun().setResults({});
}

} // namespace Tabulon
