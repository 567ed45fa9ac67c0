#pragma once

#include "core/resultset.h"
#include "core/scripttext.h"
#include "persistence/querytabstore.h"
#include "workspace/sqlstatementresult.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace Tabulon {

// One editor tab of the SQL workspace: its text, and what its last run left on screen while another
// tab is shown.
struct QueryTab {
    QString title;
    ScriptText text; // in pieces: a keystroke in a long script edits one of them
    QList<SqlStatementResult> results;
    ResultSet rows;
    QString status;
};

// The SQL workspace's tabs of one window: never fewer than one, one of them current, kept in the store
// under the window's identity and the connection so that no query is lost to a reconnect or a restart.
// Holds the texts; the window's model shows the current tab's results and hands them over when another
// tab is chosen (AppModel::addQueryTab, closeQueryTab, selectQueryTab).
//
// Lives on the interface thread. Every change is saved a pause after the last one, and when the tabs go.
class QueryTabs : public QObject {
    Q_OBJECT

public:
    // One tab, "Query 1", holding `text`. Without a store the texts last as long as the tabs.
    explicit QueryTabs(QString text = {}, std::shared_ptr<QueryTabStore> store = nullptr,
                       QObject* parent = nullptr);
    ~QueryTabs() override;

    const QList<QueryTab>& tabs() const { return m_tabs; }
    qsizetype count() const { return m_tabs.size(); }
    qsizetype current() const { return m_current; }
    const QueryTab& currentTab() const { return m_tabs.at(m_current); }
    QueryTab& currentTab() { return m_tabs[m_current]; }
    // The current tab's text, joined once after each change.
    QString text() const;
    qsizetype textSize() const { return currentTab().text.size(); }

    // Replaces the current tab's text (textChanged).
    void setText(const QString& text);
    // Replaces `removed` units at `start` of the current tab's text by `inserted`, as an editor that
    // already shows the change reports it (textEdited): costs the edit, not the text.
    void edit(qsizetype start, qsizetype removed, const QString& inserted);
    // The title is kept trimmed; false when it is blank or the tab already has it.
    bool rename(qsizetype index, const QString& title);

    // The bookkeeping of the switches the model coordinates with the results on screen.
    // False when there is no such tab.
    bool setCurrent(qsizetype index);
    // Appends a tab (named "Query N" past the highest such name when `title` is blank); returns its index.
    qsizetype add(const QString& title, QString text);
    // Removes the tab; refused for the last one. The current tab stays current, or its right-hand
    // neighbour (else the left one) becomes current when it is the one removed.
    bool close(qsizetype index);

    // Keeps the tabs shown now, then shows those kept for the window and connection (one tab of
    // `defaultText` when none were). The tabs' results go.
    void load(const QString& windowID, const QString& connectionKey, const QString& defaultText);
    // Writes the tabs to the store now rather than after the pause that follows typing.
    void save();

    // Titles and texts, for the store.
    StoredQueryTabs stored() const;

Q_SIGNALS:
    // Tabs were opened, closed, renamed or switched.
    void changed();
    // The current tab's text was replaced, or another tab became current.
    void textChanged();
    // The current tab's text was edited through edit().
    void textEdited();

private:
    QString nextTitle() const;
    void scheduleSave();
    void forgetJoinedText() { m_joinedText.reset(); }

    QList<QueryTab> m_tabs;
    qsizetype m_current = 0;
    std::shared_ptr<QueryTabStore> m_store;
    // What the tabs were loaded for and are kept under; empty before any load.
    QString m_windowID;
    QString m_connectionKey;
    QTimer m_saveTimer; // saves a pause after the last change
    // The current tab's text in one piece, from its last change on; none until it is asked for.
    mutable std::optional<QString> m_joinedText;
};

} // namespace Tabulon
