#pragma once

#include "core/tableref.h"
#include "core/tablestructure.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace Tabulon {

class ConnectionSession;

// The structure of the window's selected table: read once per table on the session's worker, kept until
// another table is chosen or the connection changes. Answers to a request that was superseded meanwhile
// are dropped.
//
// Lives on the interface thread.
class StructureBrowser : public QObject {
    Q_OBJECT

public:
    explicit StructureBrowser(QObject* parent = nullptr);

    // The table the structure is (or is being) read for.
    const std::optional<TableRef>& table() const { return m_table; }
    // The structure read last for table(); absent while it loads or when it failed.
    const std::optional<TableStructure>& structure() const { return m_structure; }
    bool isLoading() const { return m_loading; }
    // Why the last read failed; empty otherwise.
    const QString& errorMessage() const { return m_errorMessage; }

    // What a read ended with: its failure, for the caller to report; none when it succeeded, was not
    // needed or was superseded.
    struct Outcome {
        std::exception_ptr failure;
    };
    // Reads the structure of `table`, giving up after `limit`. Unless `reload`, does nothing when it is
    // already known, and waits for the read under way when it is on its way.
    QCoro::Task<Outcome> load(std::shared_ptr<ConnectionSession> session, TableRef table,
                              std::chrono::milliseconds limit, bool reload = false);
    // Forgets the table and its structure (another connection, no table).
    void clear();

Q_SIGNALS:
    void changed();

private:
    std::optional<TableRef> m_table;
    std::optional<TableStructure> m_structure;
    bool m_loading = false;
    QString m_errorMessage;
    quint64 m_generation = 0;
};

} // namespace Tabulon
