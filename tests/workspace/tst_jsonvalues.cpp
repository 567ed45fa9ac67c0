// SPDX-License-Identifier: GPL-3.0-or-later
// JSON edited as the JSON editor writes it, applied on the real servers: json and text columns keep the
// text byte for byte (as written, pretty or compact), and PostgreSQL's jsonb comes back in its own form.
#include "core/jsonsyntax.h"
#include "core/ownedthreads.h"
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/serverfixture.h"

#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

// Keys out of order, a repeated key, numbers with digits a parser would drop, an escape and spaces.
const QString written = QStringLiteral("{ \"zeta\": 1.50, \"a\": [1e2, -0.0, 12345678901234567890], "
                                       "\"s\": \"caf\\u00e9 \\\"q\\\"\", \"zeta\": null }");

ColumnInfo columnNamed(const AppModel& model, const QString& name)
{
    for (const ColumnInfo& column : model.browsedTable().columns()) {
        if (column.name == name)
            return column;
    }
    qFatal("no column %s", qPrintable(name));
}

// Stages `text` into every column named in `columns` of the first row, applies, and gives what the
// columns hold afterwards.
QStringList roundTrip(AppModel& model, const QStringList& columns, const QString& text)
{
    const ResultRow row = model.shownResult().rows().row(0);
    for (const QString& column : columns) {
        const Outcome staged = model.stageEdit(row, columnNamed(model, column), text);
        if (staged.failed())
            qWarning() << staged.message;
    }
    const Outcome applied = awaitTask(model.applyPendingChanges());
    if (applied.failed())
        qWarning() << applied.message;
    QStringList values;
    for (const QString& column : columns)
        values << model.shownResult().rows().row(0).value(column).value_or(DBValue()).description();
    return values;
}

} // namespace

class TestJsonValues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The side connections' workers close their connections on their own threads: they end before the
    // client libraries are torn down with the process.
    void cleanupTestCase() { QVERIFY(OwnedThreads::waitForAll(std::chrono::seconds(120))); }
    void postgresqlJsonAndTextKeepTheTextJsonbItsForm();
    void mariadbJsonAndTextKeepTheText();
};

void TestJsonValues::postgresqlJsonAndTextKeepTheTextJsonbItsForm()
{
    const std::optional<ServerAddress> address = serverAddress("PG");
    if (!address)
        QSKIP("no PostgreSQL server configured");
    PostgreSQLScratchDatabase database(*address, QStringLiteral("json"));
    PostgreSQLClient(*address, database.name())
        .exec(QStringLiteral("CREATE TABLE docs (id integer PRIMARY KEY, j json, t text, b jsonb);"
                             "INSERT INTO docs VALUES (1, '{}', '{}', '{}')"));
    ModelFixture f;
    f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::host, address->host);
    f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port,
                            QString::number(address->port));
    f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database, database.name());
    f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, address->user);
    f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::password, address->password);
    awaitTask(f->openPostgreSQL());
    awaitTask(f->select(TableInfo{QStringLiteral("public"), QStringLiteral("docs"), TableInfo::Kind::table}));
    QCOMPARE(f->shownResult().rows().rowCount(), 1);

    const JsonSyntax syntax = JsonSyntax::parse(written);
    QVERIFY(syntax.isValid());
    for (const QString& text : {written, syntax.pretty(), syntax.compact()}) {
        const QStringList values =
            roundTrip(*f.model, {QStringLiteral("j"), QStringLiteral("t"), QStringLiteral("b")}, text);
        QCOMPARE(values.at(0), text);
        QCOMPARE(values.at(1), text);
        // jsonb keeps one of the repeated keys, orders them its way, spaces them its way and drops the
        // trailing zero; never the text written.
        QCOMPARE(values.at(2),
                 QStringLiteral("{\"a\": [100, 0.0, 12345678901234567890], \"s\": \"café \\\"q\\\"\", "
                                "\"zeta\": null}"));
    }
}

void TestJsonValues::mariadbJsonAndTextKeepTheText()
{
    const std::optional<ServerAddress> address = serverAddress("MYSQL");
    if (!address)
        QSKIP("no MariaDB server configured");
    MySQLScratchDatabase database(*address, QStringLiteral("json"));
    MySQLClient(*address, database.name())
        .exec(QStringLiteral("CREATE TABLE docs (id INT PRIMARY KEY, j JSON, t LONGTEXT)"));
    MySQLClient(*address, database.name()).exec(QStringLiteral("INSERT INTO docs VALUES (1, '{}', '{}')"));
    ModelFixture f;
    f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::host, address->host);
    f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::port, QString::number(address->port));
    f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::database, database.name());
    f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::user, address->user);
    f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::password, address->password);
    awaitTask(f->openMySQL());
    awaitTask(f->select(TableInfo{database.name(), QStringLiteral("docs"), TableInfo::Kind::table}));
    QCOMPARE(f->shownResult().rows().rowCount(), 1);
    const JsonSyntax syntax = JsonSyntax::parse(written);
    for (const QString& text : {written, syntax.pretty(), syntax.compact()}) {
        const QStringList values = roundTrip(*f.model, {QStringLiteral("j"), QStringLiteral("t")}, text);
        QCOMPARE(values, (QStringList{text, text}));
    }
}

QTEST_GUILESS_MAIN(TestJsonValues)
#include "tst_jsonvalues.moc"
