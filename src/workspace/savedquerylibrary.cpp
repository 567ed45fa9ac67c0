// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/savedquerylibrary.h"

#include "core/userfacingerror.h"
#include "persistence/savedqueryfile.h"
#include "persistence/statefileread.h"
#include "persistence/statefilewrite.h"

#include <QFileInfo>

namespace Tabulon {

namespace {} // namespace

// Keeps the list of saved queries that match the current connection, search text and scope, and
// passes edits, exports and imports on to the store. Each setter that changes a value calls
// refresh, which searches again and emits matchesChanged; saving, removing and importing refresh
// after they have written. The store may be null: the lists are then empty and edits are refused
// with a sentence. An empty connection key on a query marks it as shared by every connection.
SavedQueryLibrary::SavedQueryLibrary(std::shared_ptr<SavedQueryStore> store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
{
    refresh();
}

void SavedQueryLibrary::setConnection(const QString& key)
{
    // Setting the same key again neither searches nor emits.
    if (key == m_connection)
        return;
    m_connection = key;
    refresh();
}

void SavedQueryLibrary::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    refresh();
}

void SavedQueryLibrary::setShowsEveryConnection(bool every)
{
    if (every == m_everyConnection)
        return;
    m_everyConnection = every;
    refresh();
}

QStringList SavedQueryLibrary::folders() const
{
    return m_store ? m_store->folders() : QStringList();
}

void SavedQueryLibrary::refresh()
{
    // The search gets an empty key in two cases: when every connection is wanted and when none is
    // open. The filter below tells them apart by dropping, in the second case, the queries that
    // belong to a connection.
    m_matches = m_store ? m_store->search(m_searchText, m_everyConnection ? QString() : m_connection)
                        : QList<SavedQuery>();
    // Without a connection only the shared queries belong to the window.
    if (m_store && !m_everyConnection && m_connection.isEmpty())
        m_matches.removeIf([](const SavedQuery& query) { return !query.connection.isEmpty(); });
    // Emitted after each search, even when the list came out the same.
    Q_EMIT matchesChanged();
}

Outcome SavedQueryLibrary::failed(const QString& sentence) const
{
    return Outcome::refused(sentence);
}

// Works on the caller's query itself, so the tidied name, folder and connection stay in it even
// when the save is refused. A name typed as "  Open   orders " becomes "Open orders".
Outcome SavedQueryLibrary::save(SavedQuery& query, bool forEveryConnection)
{
    if (!m_store)
        return failed(QStringLiteral("Saved queries are not available: Tabulon has no data folder here."));
    query.name = query.name.simplified();
    query.folder = query.folder.simplified();
    query.connection = forEveryConnection ? QString() : m_connection;
    // With no connection open the key is empty, which would quietly save the query as a shared
    // one.
    if (!forEveryConnection && m_connection.isEmpty())
        return failed(
            QStringLiteral("Open a connection to save a query for it, or save it for every connection."));
    const std::optional<QString> problem = m_store->save(query);
    // Done after a failure as well, so the list shows what the store holds now.
    refresh();
    return problem ? failed(*problem) : Outcome::done();
}

Outcome SavedQueryLibrary::remove(qint64 id)
{
    if (!m_store)
        return failed(QStringLiteral("Saved queries are not available: Tabulon has no data folder here."));
    const std::optional<QString> problem = m_store->remove(id);
    refresh();
    return problem ? failed(*problem) : Outcome::done();
}

Outcome SavedQueryLibrary::exportTo(qint64 id, const QString& path) const
{
    // A null store and an unknown id both end in the same refusal.
    const std::optional<SavedQuery> query = m_store ? m_store->find(id) : std::nullopt;
    if (!query)
        return failed(QStringLiteral("The saved query is no longer in the library."));
    if (const std::optional<QString> problem = StateFileWrite::to(path, SavedQueryFile::text(*query)))
        return failed(QStringLiteral("The file %1 could not be written (%2).").arg(path, *problem));
    return Outcome::done();
}

// Each file stands alone: one that fails adds a sentence to the problems and the others are still
// imported.
SavedQueryLibrary::Imported SavedQueryLibrary::importFiles(const QStringList& paths)
{
    Imported imported;
    if (!m_store) {
        imported.problems << QStringLiteral(
            "Saved queries are not available: Tabulon has no data folder here.");
        return imported;
    }
    for (const QString& path : paths) {
        const StateFileRead file = StateFileRead::from(path, largestImport);
        if (file.outcome != StateFileRead::Outcome::read) {
            imported.problems << QStringLiteral("%1 could not be read (%2).")
                                     .arg(QFileInfo(path).fileName(),
                                          file.outcome == StateFileRead::Outcome::missing
                                              ? QStringLiteral("no such file")
                                              : file.problem);
            continue;
        }
        // completeBaseName drops only the last suffix: daily.report.sql hands over "daily.report".
        SavedQuery query = SavedQueryFile::read(file.bytes, QFileInfo(path).completeBaseName());
        // Replaces any connection that came with the file; with none open the imported query is a
        // shared one.
        query.connection = m_connection;
        query.name = query.name.simplified();
        query.folder = query.folder.simplified();
        // A name already taken in the folder gets a number rather than replacing the user's other query.
        const QString base = query.name;
        std::optional<QString> problem = m_store->save(query);
        // With "Totals" taken it tries "Totals 2", "Totals 3" and so on up to 999, each built from
        // the base name so the numbers don't pile up. The retry depends on the words "already
        // exists" in the store's sentence, so the two must change together; any other problem ends
        // the loop.
        for (int number = 2; problem && problem->contains(QStringLiteral("already exists")) && number < 1000;
             ++number) {
            query.name = QStringLiteral("%1 %2").arg(base).arg(number);
            problem = m_store->save(query);
        }
        if (problem)
            imported.problems << QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), *problem);
        else
            imported.queries << query;
    }
    // One search after all the files, not one for each.
    refresh();
    return imported;
}

} // namespace Tabulon
