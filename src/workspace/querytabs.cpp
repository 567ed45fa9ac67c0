/*
 * Holds an ordered list of query tabs and the index of the current one, and converts both to and
 * from their stored form. The list starts with one tab and close() refuses to remove the last. A
 * false from close() or rename() means nothing changed, and AppModel then neither signals nor
 * saves.
 */
#include "workspace/querytabs.h"

#include <QRegularExpression>

#include <algorithm>

namespace Tabulon {

QueryTabs::QueryTabs(QString text)
{
    m_tabs.append({nextTitle(), std::move(text), {}, {}, {}});
}

bool QueryTabs::setCurrent(qsizetype index)
{
    if (index < 0 || index >= m_tabs.size())
        return false;
    m_current = index;
    return true;
}

qsizetype QueryTabs::add(const QString& title, QString text)
{
    const QString trimmed = title.trimmed();
    m_tabs.append({trimmed.isEmpty() ? nextTitle() : trimmed, std::move(text), {}, {}, {}});
    return m_tabs.size() - 1;
}

bool QueryTabs::close(qsizetype index)
{
    if (m_tabs.size() <= 1 || index < 0 || index >= m_tabs.size())
        return false;
    m_tabs.removeAt(index);
    // With three tabs and current 2, closing 0 gives current 1, still the same tab; closing 2 also
    // gives 1, the left neighbour. Closing a current tab in the middle keeps the index, which then
    // names the tab after it.
    if (index < m_current || m_current >= m_tabs.size())
        --m_current;
    return true;
}

bool QueryTabs::rename(qsizetype index, const QString& title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || index < 0 || index >= m_tabs.size() || m_tabs.at(index).title == trimmed)
        return false;
    m_tabs[index].title = trimmed;
    return true;
}

StoredQueryTabs QueryTabs::stored() const
{
    StoredQueryTabs stored;
    stored.current = m_current;
    for (const QueryTab& tab : m_tabs)
        stored.tabs.append({tab.title, tab.text});
    return stored;
}

QueryTabs QueryTabs::fromStored(const StoredQueryTabs& stored, const QString& defaultText)
{
    QueryTabs tabs(defaultText);
    if (stored.tabs.isEmpty())
        return tabs;
    tabs.m_tabs.clear();
    for (const StoredQueryTab& tab : stored.tabs) {
        const QString title = tab.title.trimmed();
        tabs.m_tabs.append({title.isEmpty() ? tabs.nextTitle() : title, tab.text, {}, {}, {}});
    }
    // The early return above keeps the upper bound from being -1. A stored index of 7 with three
    // tabs becomes 2.
    tabs.m_current = std::clamp<qsizetype>(stored.current, 0, tabs.m_tabs.size() - 1);
    return tabs;
}

QString QueryTabs::nextTitle() const
{
    // Nine digits at most keep the number, and one more, within int. Gaps are not refilled: "Query
    // 1" and "Query 4" give "Query 5".
    static const QRegularExpression numbered(QStringLiteral("^Query (\\d{1,9})$"));
    int highest = 0;
    for (const QueryTab& tab : m_tabs) {
        const QRegularExpressionMatch match = numbered.match(tab.title);
        if (match.hasMatch())
            highest = std::max(highest, match.captured(1).toInt());
    }
    return QStringLiteral("Query %1").arg(highest + 1);
}

} // namespace Tabulon
