/*
 * Holds the SQL tabs, which one is current and a cached copy of its text, and writes them to the
 * store under a window and connection key. Changes go through the editing methods, which emit
 * their signals and call scheduleSave(); the timer then calls save(). Until load() sets a
 * connection key nothing is written.
 */
#include "workspace/querytabs.h"

#include <QRegularExpression>

#include <algorithm>

namespace Tabulon {

namespace {

// Long enough to write once per burst of typing, short enough that a crash loses a moment's typing.
constexpr auto saveQueryTabsPause = std::chrono::milliseconds(500);

} // namespace

QueryTabs::QueryTabs(QString text, std::shared_ptr<QueryTabStore> store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
{
    m_tabs.append({nextTitle(), ScriptText(text), {}, {}, {}});
    m_saveTimer.setSingleShot(true);
    connect(&m_saveTimer, &QTimer::timeout, this, &QueryTabs::save);
}

QueryTabs::~QueryTabs()
{
    // What was typed in the last moment before the window closed is kept too.
    if (m_saveTimer.isActive())
        save();
}

QString QueryTabs::text() const
{
    // Joined on first demand and kept until the text or the current tab changes, so whatever
    // changes either must refresh or drop this copy.
    if (!m_joinedText)
        m_joinedText = currentTab().text.toString();
    return *m_joinedText;
}

void QueryTabs::setText(const QString& text)
{
    if (currentTab().text == text)
        return;
    currentTab().text = text;
    m_joinedText = text;
    Q_EMIT textChanged();
    scheduleSave();
}

void QueryTabs::edit(qsizetype start, qsizetype removed, const QString& inserted)
{
    if (removed <= 0 && inserted.isEmpty())
        return;
    currentTab().text.replace(start, removed, inserted);
    forgetJoinedText();
    Q_EMIT textEdited();
    scheduleSave();
}

bool QueryTabs::rename(qsizetype index, const QString& title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || index < 0 || index >= m_tabs.size() || m_tabs.at(index).title == trimmed)
        return false;
    m_tabs[index].title = trimmed;
    Q_EMIT changed();
    scheduleSave();
    return true;
}

bool QueryTabs::setCurrent(qsizetype index)
{
    // False means no such tab; choosing the tab that is already current returns true and emits
    // nothing.
    if (index < 0 || index >= m_tabs.size())
        return false;
    if (index != m_current) {
        m_current = index;
        forgetJoinedText();
        Q_EMIT changed();
        Q_EMIT textChanged();
        scheduleSave();
    }
    return true;
}

// The new tab is not made current; the returned index is for setCurrent().
qsizetype QueryTabs::add(const QString& title, QString text)
{
    const QString trimmed = title.trimmed();
    m_tabs.append({trimmed.isEmpty() ? nextTitle() : trimmed, ScriptText(text), {}, {}, {}});
    Q_EMIT changed();
    scheduleSave();
    return m_tabs.size() - 1;
}

bool QueryTabs::close(qsizetype index)
{
    // The last tab cannot be closed, so there is one to be current at any time.
    if (m_tabs.size() <= 1 || index < 0 || index >= m_tabs.size())
        return false;
    const bool wasCurrent = index == m_current;
    m_tabs.removeAt(index);
    // With three tabs and the last current, closing the first moves m_current from 2 to 1, still
    // the same tab, and closing the last moves it to 1, its left neighbour. Closing a current
    // middle tab keeps the index, which then means the tab that followed.
    if (index < m_current || m_current >= m_tabs.size())
        --m_current;
    forgetJoinedText();
    Q_EMIT changed();
    if (wasCurrent)
        Q_EMIT textChanged();
    scheduleSave();
    return true;
}

void QueryTabs::load(const QString& windowID, const QString& connectionKey, const QString& defaultText)
{
    // Must come before the tabs and keys are replaced, so that pending edits are written under the
    // connection they belong to.
    save();
    const StoredQueryTabs stored = m_store ? m_store->load(windowID, connectionKey) : StoredQueryTabs();
    m_tabs.clear();
    for (const StoredQueryTab& tab : stored.tabs) {
        const QString title = tab.title.trimmed();
        m_tabs.append({title.isEmpty() ? nextTitle() : title, tab.text, {}, {}, {}});
    }
    if (m_tabs.isEmpty())
        m_tabs.append({nextTitle(), ScriptText(defaultText), {}, {}, {}});
    // A stored index may not fit the tabs: 7 with three tabs becomes 2, and -1 becomes 0. The tab
    // added above for an empty list keeps the upper bound from falling below 0.
    m_current = std::clamp<qsizetype>(stored.current, 0, m_tabs.size() - 1);
    m_windowID = windowID;
    m_connectionKey = connectionKey;
    forgetJoinedText();
    Q_EMIT changed();
    Q_EMIT textChanged();
}

void QueryTabs::save()
{
    // A direct call also covers the pending write, so the timer need not fire again.
    m_saveTimer.stop();
    if (!m_store || m_connectionKey.isEmpty())
        return;
    m_store->save(m_windowID, m_connectionKey, stored());
}

void QueryTabs::scheduleSave()
{
    // Starting a running timer restarts it, so the pause counts from the latest change.
    if (m_store && !m_connectionKey.isEmpty())
        m_saveTimer.start(saveQueryTabsPause);
}

StoredQueryTabs QueryTabs::stored() const
{
    StoredQueryTabs stored;
    stored.current = m_current;
    // Results, status and rows stay in memory; a loaded tab starts without them.
    for (const QueryTab& tab : m_tabs)
        stored.tabs.append({tab.title, tab.text});
    return stored;
}

QString QueryTabs::nextTitle() const
{
    // At most nine digits, so the number and its successor fit an int. Gaps are not filled: "Query
    // 1" and "Query 7" give "Query 8", and no match gives "Query 1".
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
