#pragma once

#include "core/resultset.h"
#include "persistence/querytabstore.h"
#include "workspace/sqlstatementresult.h"

#include <QList>
#include <QString>

namespace Tabulon {

// One editor tab of the SQL workspace: its text, and what its last run left on screen while another
// tab is shown.
struct QueryTab {
    QString title;
    QString text;
    QList<SqlStatementResult> results;
    ResultSet rows;
    QString status;
};

// The SQL workspace's tabs: never fewer than one, one of them current. Holds the texts; the window's
// model shows the current tab's results and hands them over when another tab is chosen.
class QueryTabs {
public:
    // One tab, "Query 1", holding `text`.
    explicit QueryTabs(QString text = {});

    const QList<QueryTab>& tabs() const { return m_tabs; }
    qsizetype count() const { return m_tabs.size(); }
    qsizetype current() const { return m_current; }
    const QueryTab& currentTab() const { return m_tabs.at(m_current); }
    QueryTab& currentTab() { return m_tabs[m_current]; }

    // False when there is no such tab.
    bool setCurrent(qsizetype index);
    // Appends a tab (named "Query N" past the highest such name when `title` is blank); returns its index.
    qsizetype add(const QString& title, QString text);
    // Removes the tab; refused for the last one. The current tab stays current, or its right-hand
    // neighbour (else the left one) becomes current when it is the one removed.
    bool close(qsizetype index);
    // The title is kept trimmed; false when it is blank or the tab already has it.
    bool rename(qsizetype index, const QString& title);

    // Titles and texts, for the store.
    StoredQueryTabs stored() const;
    // The kept tabs; one tab holding `defaultText` when none were kept.
    static QueryTabs fromStored(const StoredQueryTabs& stored, const QString& defaultText);

private:
    QString nextTitle() const;

    QList<QueryTab> m_tabs;
    qsizetype m_current = 0;
};

} // namespace Tabulon
