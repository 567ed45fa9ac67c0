// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/connectionconfig.h"
#include "core/databasedriver.h"
#include "core/pendingchange.h"
#include "core/resultrow.h"
#include "core/tableref.h"
#include "workspace/outcome.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>

namespace Tabulon {

class SideConnection;

// One row that differs between the two tables, by its key.
struct RowDifference {
    enum class Kind { onlySource, onlyTarget, changed };
    Kind kind = Kind::changed;
    ResultRow source;           // empty for onlyTarget
    ResultRow target;           // empty for onlySource
    QStringList changedColumns; // source names, for changed rows
};

// How a key column's values are ordered and matched on both sides: integers by value, text by its
// UTF-8 bytes, binary values by their bytes. Other kinds (floating point, decimals, dates) can't be
// matched exactly across databases and are refused as keys.
enum class CompareKeyKind { integer, text, bytes };

// Compares the rows of two tables, on one connection or two, of any pair of the three kinds of database.
// Rows are matched by a key (the source's primary key, or the columns the caller names), both sides are
// read in the key's byte order by keyset pages on connections of their own and merged as they arrive, so
// memory stays bounded whatever the tables' size: only the first `keptDifferences` differences are kept,
// all are counted.
//
// Values compare exactly, with one rule per kind for values the two databases type differently: numbers
// by exact value (an integer 1 equals a decimal "1.0", a double only the decimal that is exactly it);
// text by its code points; binary by its bytes (a text equals a binary of its UTF-8 bytes); a boolean true
// equals 1 and "t"/"true", false 0 and "f"/"false"; NULL only NULL.
class DataCompare : public QObject {
    Q_OBJECT
public:
    struct Side {
        std::unique_ptr<DatabaseDriver> driver;
        ConnectionConfig config;
        TableRef table;
    };
    struct Counts {
        qint64 onlySource = 0;
        qint64 onlyTarget = 0;
        qint64 changed = 0;
        qint64 identical = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    DataCompare(Side source, Side target, QObject* parent = nullptr);
    ~DataCompare() override;

    static constexpr qsizetype keptDifferences = 10'000;
    static constexpr qint64 pageRows = 2'000;

    // Reads both tables' columns and settles the key and the column mapping (by name); fails with the
    // reason when the tables can't be compared (no key, a key the target lacks, a key kind that can't be
    // matched exactly).
    QCoro::Task<Outcome> prepare(QStringList keyColumns = {});
    const QStringList& keyColumns() const { return m_keyColumns; }
    // Source column → target column, the compared ones; the key first.
    const QList<std::pair<QString, QString>>& columnMap() const { return m_columnMap; }
    // Columns of either side without a partner of the same name: not compared.
    const QStringList& unmatchedColumns() const { return m_unmatched; }
    // How the key's kinds pair up, for the user: "id: integers by value".
    const QStringList& keyRules() const { return m_keyRules; }
    void setColumnMap(QList<std::pair<QString, QString>> map);

    QCoro::Task<Outcome> run();
    void cancel();

    const Counts& counts() const { return m_counts; }
    const QList<RowDifference>& differences() const { return m_differences; }
    qint64 sourceRowsRead() const { return m_sourceRead; }
    qint64 targetRowsRead() const { return m_targetRead; }
    bool isRunning() const { return m_running; }

    // The target's changes that make the chosen differences go: an insert of each source-only row, a
    // deletion of each target-only row by its exact key, and an update of each changed row's changed
    // columns that holds only while the target still has the values the compare read (so a row changed
    // there since is refused, not overwritten).
    QList<PendingChange> syncChanges(const QList<RowDifference>& chosen) const;
    // Those changes as statements in the target's dialect, with its exact literals.
    QCoro::Task<QStringList> syncScript(QList<RowDifference> chosen);
    // Applies them on the target, each batch of `syncBatch` statements as one checked transaction: a batch
    // that fails is rolled back whole and ends the sync; the batches before it stay applied.
    QCoro::Task<Outcome> applySync(QList<RowDifference> chosen);
    static constexpr qsizetype syncBatch = 1'000;
    qint64 syncApplied() const { return m_syncApplied; }

    // Whether two values hold the same, by the rules above.
    static bool sameValue(const DBValue& a, const DBValue& b);

Q_SIGNALS:
    void progressChanged();
    void runningChanged();

private:
    struct SideState;
    QCoro::Task<Outcome> refuse(const QString& reason);

    std::unique_ptr<SideState> m_source;
    std::unique_ptr<SideState> m_target;
    QStringList m_keyColumns;
    QList<CompareKeyKind> m_keyKinds;
    QList<std::pair<QString, QString>> m_columnMap;
    QStringList m_unmatched;
    QStringList m_keyRules;
    Counts m_counts;
    QList<RowDifference> m_differences;
    qint64 m_sourceRead = 0;
    qint64 m_syncApplied = 0;
    qint64 m_targetRead = 0;
    bool m_running = false;
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
};

} // namespace Tabulon
