// The SQL workspace's tabs: several texts per window, each with the results of its own last run, kept
// under the window's identity and the connection so that no query is lost to a reconnect or a restart.

#include "persistence/querytabstore.h"
#include "persistence/windowstate.h"
#include "workspace/appmodel.h"

namespace Tabulon {

namespace {

// Long enough to write once per burst of typing, short enough that a crash loses a moment's typing.
constexpr auto queryTabsSavePause = std::chrono::milliseconds(500);

} // namespace

bool AppModel::canChangeQueryTabs() const
{
    return !m_queryRun.isUnderWay();
}

void AppModel::addQueryTab(const QString& title, const QString& text)
{
    if (!canChangeQueryTabs())
        return;
    keepResultsInCurrentTab();
    m_queryTabs.setCurrent(m_queryTabs.add(title, text));
    showCurrentTabResults();
    Q_EMIT queryTabsChanged();
    Q_EMIT sqlTextChanged();
    scheduleQueryTabsSave();
}

void AppModel::closeQueryTab(qsizetype index)
{
    if (!canChangeQueryTabs())
        return;
    const bool wasCurrent = index == m_queryTabs.current();
    if (!m_queryTabs.close(index))
        return;
    if (wasCurrent)
        showCurrentTabResults();
    Q_EMIT queryTabsChanged();
    if (wasCurrent)
        Q_EMIT sqlTextChanged();
    scheduleQueryTabsSave();
}

void AppModel::renameQueryTab(qsizetype index, const QString& title)
{
    if (!m_queryTabs.rename(index, title))
        return;
    Q_EMIT queryTabsChanged();
    scheduleQueryTabsSave();
}

void AppModel::selectQueryTab(qsizetype index)
{
    if (!canChangeQueryTabs() || index == m_queryTabs.current() || index < 0 || index >= m_queryTabs.count())
        return;
    keepResultsInCurrentTab();
    m_queryTabs.setCurrent(index);
    showCurrentTabResults();
    Q_EMIT queryTabsChanged();
    Q_EMIT sqlTextChanged();
    scheduleQueryTabsSave();
}

void AppModel::keepResultsInCurrentTab()
{
    QueryTab& tab = m_queryTabs.currentTab();
    tab.results = m_queryRun.results();
    tab.status = m_sqlStatusMessage;
    // The grid shows the table's page in the Data view; only a result of free SQL belongs to the tab.
    tab.rows = m_workspaceMode == WorkspaceMode::sql ? m_resultSet : ResultSet();
}

void AppModel::showCurrentTabResults()
{
    const QueryTab& tab = m_queryTabs.currentTab();
    setSelectedCell(std::nullopt);
    m_queryRun.setResults(tab.results);
    if (m_workspaceMode == WorkspaceMode::sql)
        assign(m_resultSet, tab.rows, &AppModel::resultSetChanged);
    assign(m_sqlStatusMessage, tab.status, &AppModel::sqlStatusMessageChanged);
}

void AppModel::loadQueryTabs(const QString& connectionKey, const QString& defaultText)
{
    saveQueryTabs();
    const std::shared_ptr<QueryTabStore>& store = m_collaborators.queryTabStore;
    const StoredQueryTabs stored =
        store ? store->load(m_windowState->windowID(), connectionKey) : StoredQueryTabs();
    m_queryTabs = QueryTabs::fromStored(stored, defaultText);
    m_queryTabsConnection = connectionKey;
    m_queryRun.setResults({});
    Q_EMIT queryTabsChanged();
    Q_EMIT sqlTextChanged();
}

void AppModel::scheduleQueryTabsSave()
{
    if (m_collaborators.queryTabStore && !m_queryTabsConnection.isEmpty())
        m_queryTabsSaveTimer->start(queryTabsSavePause);
}

void AppModel::saveQueryTabs()
{
    m_queryTabsSaveTimer->stop();
    if (!m_collaborators.queryTabStore || m_queryTabsConnection.isEmpty())
        return;
    m_collaborators.queryTabStore->save(m_windowState->windowID(), m_queryTabsConnection,
                                        m_queryTabs.stored());
}

} // namespace Tabulon
