#pragma once

#include "core/databasedriver.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace Tabulon::Testing {

// The cases every driver must pass, run against each of them: an abstract test whose subclasses supply
// the driver, a fresh database per case and the dialect of their fixtures. Fixtures are written with the
// database's own C client, never with the code under test.
class DriverConformance : public QObject {
    Q_OBJECT

protected:
    // False when the database is not configured; the subclass then skips the whole program.
    virtual bool prepare() = 0;
    // Empties the database the next case connects to.
    virtual void resetDatabase() = 0;
    virtual std::unique_ptr<DatabaseDriver> makeDriver() = 0;
    virtual ConnectionConfig config() = 0;
    // Runs fixture statements with the database's C client.
    virtual void fixture(const QStringList& statements) = 0;
    // The schema the driver lists the fixture's tables in.
    virtual QString schema() = 0;

    // The dialect of the fixtures.
    virtual QString quoted(const QString& name) = 0;
    // A name quoted so the database reads it only as a column, never as text (SQLite takes a
    // double-quoted name it does not know for a string).
    virtual QString quotedColumn(const QString& name) { return quoted(name); }
    virtual QString integerType() { return QStringLiteral("INTEGER"); }
    virtual QString textType() { return QStringLiteral("TEXT"); }
    // A text column that may be part of a key.
    virtual QString keyTextType() { return QStringLiteral("TEXT"); }
    virtual QString blobType() = 0;
    // A text type that holds values of megabytes (MySQL's TEXT holds 64 KB).
    virtual QString largeTextType() { return textType(); }
    // How many large text columns a table can have (InnoDB's row holds about 400).
    virtual int mostLargeTextColumns() { return 600; }
    virtual QString blobKeyType() { return blobType(); }
    virtual QString blobLiteral(const QByteArray& bytes) = 0;
    // A statement that runs for many seconds.
    virtual QString longQuery() = 0;
    // A query that runs for many seconds and can be the body of a view; on a server, as
    // longServerQuery().
    virtual QString longViewQuery() { return longQuery(); }
    // How many statements other clients of this program's database run whose text contains `fragment`,
    // as another client of the server sees them; -1 where there is no server to ask.
    virtual int runningStatements(const QString& fragment)
    {
        Q_UNUSED(fragment);
        return -1;
    }

    // Whether the database is a server reached over the network, which other clients can watch and end
    // the sessions of. The cases that need one are skipped elsewhere, with the reason.
    virtual bool hasServer() = 0;
    // How the driver's messages name the database ("MySQL connection failed: ...").
    virtual QString driverName() = 0;
    // Whether `driver` (one of makeDriver()'s) is open and not spent by a cancel.
    virtual bool isConnected(const DatabaseDriver& driver) = 0;
    // What the message of a connect to `bad` holds when it fails so, as the client library words it.
    enum class BadConnection { wrongPassword, nothingListens, unknownHost, notAPort };
    virtual QString connectFailureText(BadConnection failure, const ConnectionConfig& bad)
    {
        Q_UNUSED(failure);
        Q_UNUSED(bad);
        return {};
    }
    // A query that keeps the server at work for at least 30 seconds, its one column named `column`; one
    // the server would not end by itself when its client goes away, so only a stop sent to the server
    // ends it early.
    virtual QString longServerQuery(const QString& column)
    {
        Q_UNUSED(column);
        return {};
    }
    // A query whose one row's column `id` names the driver's session on the server.
    virtual QString sessionIdQuery() { return {}; }
    // Ends the session `id` from another client, as an administrator would; throws when it can't.
    virtual void endSession(const QString& id);
    // A statement the driver's query() and execute() take that makes no result set at all; empty where
    // there is none.
    virtual QString statementWithoutResult() { return {}; }

    // A key type with two values that differ only where a lax reading of them would not: the row keyed
    // by `chosen` is edited and deleted, the one keyed by `twin` must stay as it is.
    struct KeyCase {
        const char* name;
        QString type;
        QString chosen; // fixture literals
        QString twin;
    };
    virtual QList<KeyCase> exactKeyCases() = 0;
    // A column type and a value of it (a fixture literal) that must survive being shown and typed back.
    struct ValueCase {
        const char* name;
        QString type;
        QString literal;
    };
    virtual QList<ValueCase> shownValueCases() = 0;
    // Every row of a table as the C client reads it: per column a type tag and the exact bytes, rows in
    // a stable order. Two equal lists are two byte-identical tables.
    virtual QList<QList<QByteArray>> rawRows(const QString& table) = 0;
    // What the DDL of `table` must hold, as the C client reads it from the catalog: SQLite's stored
    // statements, MySQL's SHOW CREATE TABLE, PostgreSQL's constraint and index definitions.
    virtual QStringList catalogDDLParts(const QString& table) = 0;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void connectRefusesIncompleteConfigs_data();
    void connectRefusesIncompleteConfigs();
    void connectFailuresAreQuick_data();
    void connectFailuresAreQuick();
    void connectionsKeepAlive();
    void listsTablesThenViews();
    void describesKeysAndNullability();
    void queryAppliesTheLimit_data();
    void queryAppliesTheLimit();
    void repeatedColumnNamesStayVisible_data();
    void repeatedColumnNamesStayVisible();
    void noRowsMeansNoColumns_data();
    void noRowsMeansNoColumns();
    void pagesSortsAndFiltersThroughTheSession_data();
    void pagesSortsAndFiltersThroughTheSession();
    void severalFiltersPageAndCount_data();
    void severalFiltersPageAndCount();
    void referenceChoicesFindAndPage_data();
    void referenceChoicesFindAndPage();
    void pagingVisitsEveryRowOnce_data();
    void pagingVisitsEveryRowOnce();
    void hostileNamesWorkEverywhere();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void blobsRoundTrip();
    void blobKeyEditsExactlyItsRow();
    void applyCommitsTheBatch();
    void failingStatementRollsTheBatchBack();
    void applyErrorsKeepTheirCodeAndPosition_data();
    void applyErrorsKeepTheirCodeAndPosition();
    void updateOfNoRowRollsTheBatchBack();
    void exactKeysEditAndDeleteOnlyTheChosenRow_data();
    void exactKeysEditAndDeleteOnlyTheChosenRow();
    void shownValuesTypedBackLeaveTheTableIdentical_data();
    void shownValuesTypedBackLeaveTheTableIdentical();
    void emptyTextIsFoundApartFromNull();
    void updateOfARowChangedMeanwhileRollsBack();
    void hugeValuesArePagedAsTheirStartAndReadWholeByKey();
    void anEditOfACutValueHoldsOnlyWhileItsSizeAndStartDo();
    void aWideTableIsPagedWithItsCut();
    void cancelStopsTheStatementOnTheServer();
    void cancelWhileIdleSpendsTheConnectionOrIsForgotten();
    void stopKeepsTheSession();
    void openListsTheSchemasAndTheFirstOnesTables();
    void structureIsReadBesideTheSessionsStatement();
    void sessionEndedByTheServerIsALostConnection();
    void errorsNamingALostConnectionAreOrdinary_data();
    void errorsNamingALostConnectionAreOrdinary();
    void cancelThroughTheSessionStopsALongQuery();
    void countsNeverHoldUpPagesAndStopOnTheServer();
    void batchesHandOverEveryRowInOrderAndStopWhenAsked();
    void operationsAfterDisconnectFail();
    void describesStructureAsTheCatalogSays();

private:
    QString table(const QString& name);
    // Tables with heavily repeated values, with a single key, a composite key, no key, and a view.
    void pagingFixture();
    std::unique_ptr<DatabaseDriver> m_driver;
};

} // namespace Tabulon::Testing
