#pragma once

#include "core/resultset.h"
#include "core/sqlcatalog.h"
#include "core/sqlcompleter.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

namespace Tabulon {

class ConnectionSession;
class OpenConnection;

// What completion offers in the SQL editor on the window's connection: the dialect's words at once, the
// catalog's names (every table and view with its columns) once they are read, in one catalog query on the
// session's worker after each open and again on reload(). None without a connection.
//
// Lives on the interface thread, beside the connection it follows.
class SqlCompletion : public QObject {
    Q_OBJECT

public:
    explicit SqlCompletion(const OpenConnection& connection, QObject* parent = nullptr);

    const std::shared_ptr<const SqlCompleter>& completer() const { return m_completer; }
    // Reads the catalog again (tables made or dropped since are offered too).
    void reload();

    // The catalog query's rows (schema, table, kind, column) gathered into a catalog.
    static SqlCatalog catalogFromRows(const ResultSet& rows, const QString& defaultSchema,
                                      QList<SqlCatalog::Function> functions = {});
    // The function query's rows (schema, name, arguments).
    static QList<SqlCatalog::Function> functionsFromRows(const ResultSet& rows);

Q_SIGNALS:
    void completerChanged();

private:
    QCoro::Task<> load(std::shared_ptr<ConnectionSession> session, quint64 generation);

    const OpenConnection& m_connection;
    std::shared_ptr<const SqlCompleter> m_completer;
    quint64 m_generation = 0;
};

} // namespace Tabulon
