// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tabledesign.h"
#include "core/tabledesignscript.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "drivers/sqlitedriver.h"
#include "workspace/connectionsession.h"
#include "workspace/tabledesigner.h"

#include "support/awaittask.h"
#include "support/serverfixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace Tabulon;
using namespace Tabulon::Testing;

// QtTest stores column values by their meta-type, and the edits in the data tables are closures of
// this type. The macro has to stand outside any namespace and before the type is first used in a
// column.
Q_DECLARE_METATYPE(std::function<void(TableDesign&)>)

namespace {

using Edit = std::function<void(TableDesign&)>;

// Names that only survive when every statement quotes them.
const QString childName = QStringLiteral("child \"c\" 'é' order");
// A double quote delimits names in SQLite and PostgreSQL, a backtick in MySQL. With both kinds in
// use, each dialect meets a name that contains its own delimiter, which has to be doubled to
// survive.
const QString parentName = QStringLiteral("parent `p` ü");
const QString nameColumn = QStringLiteral("näme \"q\"");
const QString refColumn = QStringLiteral("parent ref");

// Types are written as the catalog is expected to report them, because comparable() leaves them
// untouched: an int written as int would not equal the integer that PostgreSQL reads back.
// Anything other than int and bigint falls through to text. MySQL gets varchar(40) there, since it
// can't index a text column without a prefix length and these tests do index such columns.
QString typeOf(DatabaseKind kind, const QString& generic)
{
    if (generic == QLatin1String("int"))
        return kind == DatabaseKind::postgresql ? QStringLiteral("integer")
               : kind == DatabaseKind::mysql    ? QStringLiteral("int(11)")
                                                : QStringLiteral("INTEGER");
    if (generic == QLatin1String("bigint"))
        return kind == DatabaseKind::mysql    ? QStringLiteral("bigint(20)")
               : kind == DatabaseKind::sqlite ? QStringLiteral("BIGINT")
                                              : QStringLiteral("bigint");
    return kind == DatabaseKind::postgresql ? QStringLiteral("text")
           : kind == DatabaseKind::mysql    ? QStringLiteral("varchar(40)")
                                            : QStringLiteral("TEXT");
}

// originalName stays empty, as for a column that is not in the database yet. Tests that compare
// two handmade designs fill it in themselves. A default is given as SQL text, so 0 is the number,
// and nullopt means that there is none.
TableDesign::Column column(const QString& name, const QString& type, bool nullable,
                           std::optional<QString> defaultExpression = std::nullopt)
{
    TableDesign::Column made;
    made.name = name;
    made.type = type;
    made.isNullable = nullable;
    made.defaultExpression = std::move(defaultExpression);
    return made;
}

// The child's foreign key refers to this table, so it has to be made first.
TableDesign parentDesign(DatabaseKind kind, const QString& schema)
{
    TableDesign design;
    design.table = {schema, parentName};
    design.columns = {column(QStringLiteral("id"), typeOf(kind, QStringLiteral("int")), false)};
    design.primaryKey = {QStringLiteral("id")};
    return design;
}

// The edits in changesReadBackAsDesigned_data() rely on this layout: column 0 has the dialect's
// integer type and tells them which dialect they are in, and column 4 is note. On SQLite the
// unique constraint is left without a name, which is also how it has to read back, since
// comparable() does not clear the names of uniques.
TableDesign childDesign(DatabaseKind kind, const QString& schema)
{
    TableDesign design;
    design.table = {schema, childName};
    design.columns = {
        column(QStringLiteral("id"), typeOf(kind, QStringLiteral("int")), false),
        column(nameColumn, typeOf(kind, QStringLiteral("text")), false),
        column(QStringLiteral("qty"), typeOf(kind, QStringLiteral("int")), true, QStringLiteral("0")),
        column(refColumn, typeOf(kind, QStringLiteral("int")), true),
        column(QStringLiteral("note"), typeOf(kind, QStringLiteral("text")), true),
    };
    // SQLite stores no column comments. The others get a text with an apostrophe, double quotes
    // and a character outside ASCII, so that the quoting of string literals is tested as well as
    // that of names.
    if (kind != DatabaseKind::sqlite)
        design.columns[4].comment = QStringLiteral("a comment's \"text\" ✓");
    design.primaryKey = {QStringLiteral("id")};
    // MySQL keeps a unique key as an index; the others as a constraint.
    if (kind == DatabaseKind::mysql)
        design.indexes.append({QStringLiteral("uq näme"), {nameColumn}, false, true, {}});
    else
        design.uniques.append(
            {kind == DatabaseKind::sqlite ? QString() : QStringLiteral("uq näme"), {nameColumn}});
    design.checks = {{QStringLiteral("qty not negative"), QStringLiteral("qty >= 0")}};
    design.foreignKeys = {{QStringLiteral("fk parent"),
                           {refColumn},
                           {schema, parentName},
                           {QStringLiteral("id")},
                           QStringLiteral("NO ACTION"),
                           QStringLiteral("CASCADE")}};
    // An index of its own for the reference, so MySQL makes none under the key's name.
    design.indexes.append({QStringLiteral("ix parent"), {refColumn}, false, false, {}});
    // Separate from the keys, so that edits can drop it alone or together with its column.
    design.indexes.append({QStringLiteral("ix note"), {QStringLiteral("note")}, false, false, {}});
    return design;
}

// The parts of a design that the database keeps in its own words put in one form: expressions without
// quoting, names the dialect doesn't keep cleared, lists in name order.
TableDesign comparable(TableDesign design, DatabaseKind kind)
{
    // The design came in by value, so the caller's copy keeps its own wording. originalName is set
    // in a design read from the database and empty in a handmade one, which would make equal
    // designs differ.
    for (TableDesign::Column& column : design.columns) {
        column.originalName.clear();
        // A database hands back a computed expression with its own quotes and parentheses: (`qty`
        // * 2) and (qty * 2) both become qty * 2, the form in which the tests write it.
        column.generatedExpression.remove(QLatin1Char('"')).remove(QLatin1Char('`')).remove(QLatin1Char('('));
        column.generatedExpression = column.generatedExpression.remove(QLatin1Char(')')).simplified();
    }
    // The tests don't name their primary keys, while a server gives one a name of its own.
    design.primaryKeyName.clear();
    for (TableDesign::Check& check : design.checks) {
        // The same reduction as for computed columns, so that ((qty >= 0)) equals qty >= 0.
        QString text = check.expression;
        text.remove(QLatin1Char('"'))
            .remove(QLatin1Char('`'))
            .remove(QLatin1Char('('))
            .remove(QLatin1Char(')'));
        check.expression = text.simplified();
        if (kind == DatabaseKind::sqlite && check.name.isEmpty())
            check.name.clear();
    }
    for (TableDesign::ForeignKey& key : design.foreignKeys) {
        if (kind == DatabaseKind::sqlite)
            key.name.clear();
    }
    // Sorting comes after the names were cleared, so that it works on what is compared. Columns
    // and the primary key's parts are left in their order, because there the order is part of the
    // design and the reorder cases test it.
    const auto byName = [](const auto& a, const auto& b) { return a.name < b.name; };
    std::sort(design.indexes.begin(), design.indexes.end(), byName);
    std::sort(design.checks.begin(), design.checks.end(), byName);
    // On SQLite the names are all empty by now, and the columns decide instead: a key on parent
    // ref comes before one on qty. Without this second criterion the order of equal names would be
    // left to the sort.
    std::sort(design.foreignKeys.begin(), design.foreignKeys.end(), [](const auto& a, const auto& b) {
        return std::pair(a.name, a.columns.join(QLatin1Char(','))) <
               std::pair(b.name, b.columns.join(QLatin1Char(',')));
    });
    // Uniques have no names on SQLite either, so they need the same fallback.
    std::sort(design.uniques.begin(), design.uniques.end(), [](const auto& a, const auto& b) {
        return std::pair(a.name, a.columns.join(QLatin1Char(','))) <
               std::pair(b.name, b.columns.join(QLatin1Char(',')));
    });
    return design;
}

// Returns a pointer into the design's own list, so that an edit can write through it. It holds
// until columns are added, removed or moved. The edits use it unchecked, which works as long as
// they ask for names that childDesign() contains.
TableDesign::Column* find(TableDesign& design, const QString& name)
{
    for (TableDesign::Column& column : design.columns)
        if (column.name == name)
            return &column;
    return nullptr;
}

// A fresh database of one kind with the parent and the child tables made by the designer and rows in them.
struct Database {
    DatabaseKind kind = DatabaseKind::sqlite;
    QString schema;
    // Of these three owners the one that fits the kind is set, and the other two stay null.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<PostgreSQLScratchDatabase> postgresql;
    std::unique_ptr<MySQLScratchDatabase> mysql;
    // Declared last and therefore destroyed first: the connection is given up before the folder or
    // the scratch database under it goes away. Moving this member up would reverse that.
    std::shared_ptr<ConnectionSession> session;
};

// Null means that no server is configured for the kind, which callers turn into a skipped test.
// SQLite needs no server and never gives null. A configured server that refuses the connection
// throws instead, so a broken setup does not pass for a missing one.
std::unique_ptr<Database> openDatabase(DatabaseKind kind)
{
    auto database = std::make_unique<Database>();
    database->kind = kind;
    ConnectionConfig config;
    std::unique_ptr<DatabaseDriver> driver;
    if (kind == DatabaseKind::sqlite) {
        database->folder = std::make_unique<QTemporaryDir>();
        config.kind = DatabaseKind::sqlite;
        // The folder is new, so the file starts without tables.
        config.filePath = database->folder->filePath(QStringLiteral("design.sqlite"));
        database->schema = QStringLiteral("main");
        driver = std::make_unique<SQLiteDriver>();
    } else if (kind == DatabaseKind::postgresql) {
        const std::optional<ServerAddress> address = serverAddress("PG");
        if (!address)
            return nullptr;
        database->postgresql =
            std::make_unique<PostgreSQLScratchDatabase>(*address, QStringLiteral("design"));
        config = serverConfig(kind, *address, database->postgresql->name());
        database->schema = QStringLiteral("public");
        driver = std::make_unique<PostgreSQLDriver>();
    } else {
        const std::optional<ServerAddress> address = serverAddress("MYSQL");
        if (!address)
            return nullptr;
        database->mysql = std::make_unique<MySQLScratchDatabase>(*address, QStringLiteral("design"));
        config = serverConfig(kind, *address, database->mysql->name());
        // In MySQL a schema and a database are the same thing, so tables are qualified with the
        // scratch database's name, where PostgreSQL uses public and SQLite main.
        database->schema = database->mysql->name();
        driver = std::make_unique<MySQLDriver>();
    }
    database->session = std::make_shared<ConnectionSession>(std::move(driver));
    // connect() answers with the error's text, and with nothing when it succeeded.
    const std::optional<QString> failed = awaitTask(database->session->connect(config));
    if (failed)
        throw std::runtime_error("connect failed: " + failed->toStdString());
    return database;
}

// The failure's sentence and the statements; empty when the table was made.
QString create(Database& database, const TableDesign& design)
{
    // For a table that does not exist yet, startNew() takes the place of load(). The complete
    // design then goes in through setEdited() and apply() makes the table.
    TableDesigner designer(database.session);
    designer.startNew(design.table);
    designer.setEdited(design);
    const Outcome outcome = awaitTask(designer.apply());
    if (!outcome.failed())
        return {};
    // The statements are written anew from the design for the message, so that a failing test
    // shows the SQL next to the server's answer.
    return outcome.message + QLatin1Char('\n') +
           createTableScript(database.session->driver(), design).statements.join(QLatin1Char('\n'));
}

// Fixture SQL, run as the program runs its own statements.
void run(ConnectionSession& session, const QString& sql)
{
    // The statement is captured by value, so the closure does not depend on the caller's string,
    // which is often a temporary.
    awaitTask(session.withDriver([sql](DatabaseDriver& driver) { return driver.executeOwnStatement(sql); }));
}

// Puts a result into one string that can be compared whole: cells are joined by a bar and rows by
// a line break, without one at the end. Two rows of two numbers give 10|1, a line break and 11|2,
// and no rows give an empty string.
QString rowsText(Database& database, const QString& sql)
{
    const ResultSet rows = awaitTask(database.session->query(sql));
    QStringList lines;
    for (qsizetype index = 0; index < rows.rowCount(); ++index) {
        QStringList cells;
        // A null is written as the bare word, so a text cell holding NULL would look the same. The
        // query that has to tell them apart wraps its columns in quote().
        for (const auto& [name, value] : rows.row(index).values())
            cells.append(value.isNull() ? QStringLiteral("NULL") : value.description());
        lines.append(cells.join(QLatin1Char('|')));
    }
    return lines.join(QLatin1Char('\n'));
}

const char* kindName(DatabaseKind kind)
{
    return kind == DatabaseKind::sqlite       ? "sqlite"
           : kind == DatabaseKind::postgresql ? "postgresql"
                                              : "mysql";
}

} // namespace

// Three kinds of test share this class. The first two pairs run on each database that is available
// and check what the catalog reads back. The SQLite, MySQL and PostgreSQL tests look at one
// dialect's way of applying a change or failing at it. differences(),
// sqliteWithoutDropColumnRebuilds() and refusals() work on designs and scripts without a
// connection, so they run everywhere.
class TableDesignerTest : public QObject {
    Q_OBJECT

private slots:
    void changesReadBackAsDesigned_data();
    void changesReadBackAsDesigned();
    void createsEveryColumnKind_data();
    void createsEveryColumnKind();
    void sqliteRebuildKeepsDataIndexesTriggersAndViews();
    void sqliteRebuildThatBreaksAKeyRollsBackNamingTheRows();
    void sqliteRebuildOfAReferencedTableKeepsTheReferringRows();
    void mysqlFailureMidwayNamesWhatRan();
    void postgresqlTypeChangeConvertsTheValues();
    void differences_data();
    void differences();
    void sqliteWithoutDropColumnRebuilds();
    void refusals_data();
    void refusals();
};

void TableDesignerTest::changesReadBackAsDesigned_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("rebuildsOnSQLite");

    // A local table, because some cases have to be left out for some databases before they become
    // rows. ordered and kept serve that choice alone and are not passed on to the test.
    struct Case {
        const char* name;
        Edit edit;
        bool rebuildsOnSQLite;
        bool ordered;     // a reorder, which PostgreSQL can't do
        bool kept = true; // false where SQLite's catalog can't show the change
    };
    const QList<Case> cases = {
        {"add column",
         [](TableDesign& d) {
             // Takes the type of column 0 so that one closure fits all three dialects. Appended at
             // the end, the column can be added in place, also on SQLite.
             d.columns.append(
                 column(QStringLiteral("added ✓ \"x\""), d.columns[0].type, true, QStringLiteral("7")));
         },
         false, false},
        {"drop column",
         [](TableDesign& d) {
             // Column 4 is note. Its index has to leave the design too: SQLite refuses to drop a
             // column that is still indexed, and the design is compared with what is read back
             // afterwards.
             d.columns.removeAt(4);
             d.indexes.removeIf([](const auto& i) { return i.name == QLatin1String("ix note"); });
         },
         false, false},
        {"rename column",
         [](TableDesign& d) {
             // The index refers to its column by name, so the design is consistent just when both
             // are renamed. The pattern is anchored at both ends to match the whole name and not a
             // part of a longer one.
             find(d, QStringLiteral("note"))->name = QStringLiteral("nöte \"renamed\" ñ");
             for (TableDesign::Index& index : d.indexes)
                 index.columns.replaceInStrings(QRegularExpression(QStringLiteral("^note$")),
                                                QStringLiteral("nöte \"renamed\" ñ"));
         },
         false, false},
        {"change type",
         [](TableDesign& d) {
             // Picks the wider type by the spelling found: integer becomes bigint, int(11) becomes
             // bigint(20), and what remains is SQLite's INTEGER, which becomes BIGINT.
             TableDesign::Column* qty = find(d, QStringLiteral("qty"));
             qty->type = qty->type == QLatin1String("integer")   ? QStringLiteral("bigint")
                         : qty->type == QLatin1String("int(11)") ? QStringLiteral("bigint(20)")
                                                                 : QStringLiteral("BIGINT");
         },
         true, false},
        {"not nullable", [](TableDesign& d) { find(d, QStringLiteral("qty"))->isNullable = false; }, true,
         false},
        {"change default",
         [](TableDesign& d) { find(d, QStringLiteral("qty"))->defaultExpression = QStringLiteral("5"); },
         true, false},
        {"drop default", [](TableDesign& d) { find(d, QStringLiteral("qty"))->defaultExpression.reset(); },
         true, false},
        {"add index",
         [](TableDesign& d) {
             // Two columns against the table's order, so the order within an index has to survive
             // as well.
             d.indexes.append({QStringLiteral("ix qty \"2\""),
                               {QStringLiteral("qty"), QStringLiteral("id")},
                               false,
                               false,
                               {}});
         },
         false, false},
        {"drop index",
         [](TableDesign& d) {
             d.indexes.removeIf([](const auto& i) { return i.name == QLatin1String("ix note"); });
         },
         false, false},
        {"add unique",
         [](TableDesign& d) {
             // An edit sees the design and not the database kind, so the spelling of the integer
             // type tells the dialect: int(11) is MySQL, where a unique key is an index, and
             // INTEGER is SQLite, where the constraint has no name.
             if (d.columns[0].type == QLatin1String("int(11)"))
                 d.indexes.append({QStringLiteral("uq note"), {QStringLiteral("note")}, false, true, {}});
             else
                 d.uniques.append(
                     {d.columns[0].type == QLatin1String("INTEGER") ? QString() : QStringLiteral("uq note"),
                      {QStringLiteral("note")}});
         },
         true, false},
        {"drop unique",
         [](TableDesign& d) {
             // Clears both places where the key may be kept. On each dialect one of the two lines
             // finds nothing to do.
             d.uniques.clear();
             d.indexes.removeIf([](const auto& i) { return i.name == QLatin1String("uq näme"); });
         },
         true, false},
        {"add check",
         [](TableDesign& d) {
             // The rows inserted by the test have the ids 1 and 2, so the new check holds for the
             // data already there.
             d.checks.append({QStringLiteral("id small"), QStringLiteral("id < 1000")});
         },
         true, false},
        {"drop check", [](TableDesign& d) { d.checks.clear(); }, true, false},
        {"drop foreign key", [](TableDesign& d) { d.foreignKeys.clear(); }, true, false},
        {"change foreign key", [](TableDesign& d) { d.foreignKeys[0].onDelete = QStringLiteral("SET NULL"); },
         true, false},
        {"add foreign key",
         [](TableDesign& d) {
             // As for the first reference, an index of its own keeps MySQL from making one under
             // the key's name. The values of qty are 1 and 2, and both exist in the parent, so the
             // key can be added to the filled table.
             d.indexes.append({QStringLiteral("ix qty"), {QStringLiteral("qty")}, false, false, {}});
             d.foreignKeys.append({QStringLiteral("fk qty"),
                                   {QStringLiteral("qty")},
                                   d.foreignKeys[0].referencedTable,
                                   {QStringLiteral("id")},
                                   QStringLiteral("RESTRICT"),
                                   QStringLiteral("NO ACTION")});
         },
         true, false},
        {"add column between",
         [](TableDesign& d) {
             // Position 1 puts it between existing columns, which counts as an ordered change. It
             // is nullable because the rows already there have no value for it.
             d.columns.insert(1, column(QStringLiteral("between ü"), d.columns[0].type, true));
         },
         true, true},
        {"change comment",
         [](TableDesign& d) { find(d, QStringLiteral("note"))->comment = QStringLiteral("new 'comment' ✓"); },
         false, false, false},
        {"reorder", [](TableDesign& d) { d.columns.move(4, 1); }, true, true},
    };
    // Of the 19 cases SQLite leaves out the comment, and PostgreSQL the two that need a column
    // order. That makes 18, 17 and 19 rows, 54 in all, with names such as mysql: reorder.
    for (const DatabaseKind kind : {DatabaseKind::sqlite, DatabaseKind::postgresql, DatabaseKind::mysql}) {
        for (const Case& item : cases) {
            if ((item.ordered && kind == DatabaseKind::postgresql) ||
                (!item.kept && kind == DatabaseKind::sqlite))
                continue;
            QTest::addRow("%s: %s", kindName(kind), item.name) << kind << item.edit << item.rebuildsOnSQLite;
        }
    }
}

void TableDesignerTest::changesReadBackAsDesigned()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(Edit, edit);
    QFETCH(bool, rebuildsOnSQLite);

    // Each row of the data table gets a database of its own, so one edit can't affect the next.
    const std::unique_ptr<Database> database = openDatabase(kind);
    if (!database)
        QSKIP("no server configured");
    const QString parentMade = create(*database, parentDesign(kind, database->schema));
    QVERIFY2(parentMade.isEmpty(), qPrintable(parentMade));
    const QString childMade = create(*database, childDesign(kind, database->schema));
    QVERIFY2(childMade.isEmpty(), qPrintable(childMade));
    // Fixture SQL is put together by hand, so the names are quoted here by the driver. The
    // designer is given the plain names.
    const QString child = database->session->driver().quoteIdentifier(database->schema) + QLatin1Char('.') +
                          database->session->driver().quoteIdentifier(childName);
    const QString parent = database->session->driver().quoteIdentifier(database->schema) + QLatin1Char('.') +
                           database->session->driver().quoteIdentifier(parentName);
    run(*database->session, (QStringLiteral("INSERT INTO ") + parent + QStringLiteral(" VALUES (1), (2)")));
    // The values go by position: id, the quoted name column, qty, the reference and note. The
    // second row has no parent, and the contents satisfy the keys and checks that the edits add
    // later.
    run(*database->session, (QStringLiteral("INSERT INTO ") + child +
                             QStringLiteral(" VALUES (1, 'a', 1, 1, 'n1'), (2, 'b ''é''', 2, NULL, 'n2')")));

    TableDesigner designer(database->session);
    const Outcome loaded = awaitTask(designer.load({database->schema, childName}));
    QVERIFY2(!loaded.failed(), qPrintable(loaded.message));
    // Makes sure that the table was created and loaded as designed. A difference found after the
    // edit then belongs to the edit.
    QCOMPARE(comparable(designer.edited(), kind), comparable(childDesign(kind, database->schema), kind));

    // The edit starts from the loaded design and not from childDesign(), because the loaded
    // columns carry their originalName. Without it a renamed column would look like one dropped
    // and another added.
    TableDesign edited = designer.edited();
    edit(edited);
    designer.setEdited(edited);
    const Outcome previewed = awaitTask(designer.preview());
    QVERIFY2(!previewed.failed(), qPrintable(previewed.message));
    QVERIFY(designer.script());
    QCOMPARE(designer.script()->rebuildsTable, kind == DatabaseKind::sqlite && rebuildsOnSQLite);
    // MySQL commits around each statement that changes a table, so a script there can't be rolled
    // back as a whole.
    QCOMPARE(designer.script()->commitsEachStatement, kind == DatabaseKind::mysql);

    const Outcome applied = awaitTask(designer.apply());
    // The script may be gone once apply() is through, so an empty one stands in when the message
    // is put together.
    QVERIFY2(!applied.failed(),
             qPrintable(applied.message + QLatin1Char('\n') +
                        designer.script().value_or(TableDesignScript()).statements.join('\n')));
    // Asked from the session and not from the designer, so that the check does not rest on the
    // designer's own idea of the result.
    const TableStructure readBack =
        awaitTask(database->session->tableStructure({database->schema, childName}));
    QCOMPARE(comparable(TableDesign::fromStructure(readBack, kind), kind), comparable(edited, kind));
    // The rows stay: the key's values in order.
    QCOMPARE(rowsText(*database, QStringLiteral("SELECT id FROM ") + child + QStringLiteral(" ORDER BY id")),
             QStringLiteral("1\n2"));
}

void TableDesignerTest::createsEveryColumnKind_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    // One row for each kind, named by the kind alone.
    for (const DatabaseKind kind : {DatabaseKind::sqlite, DatabaseKind::postgresql, DatabaseKind::mysql})
        QTest::newRow(kindName(kind)) << kind;
}

// Identity, collation, computed columns and comments, each where the dialect keeps it, made and read back.
void TableDesignerTest::createsEveryColumnKind()
{
    QFETCH(DatabaseKind, kind);
    const std::unique_ptr<Database> database = openDatabase(kind);
    if (!database)
        QSKIP("no server configured");
    TableDesign design;
    design.table = {database->schema, QStringLiteral("every \"kind\" ✓")};
    TableDesign::Column id = column(QStringLiteral("id"), typeOf(kind, QStringLiteral("int")), false);
    // The clause is written as each dialect expects it and has to read back in the same words,
    // since comparable() leaves identity alone.
    id.identity = kind == DatabaseKind::postgresql ? QStringLiteral("GENERATED BY DEFAULT AS IDENTITY")
                  : kind == DatabaseKind::mysql    ? QStringLiteral("AUTO_INCREMENT")
                                                   : QStringLiteral("AUTOINCREMENT");
    TableDesign::Column label = column(QStringLiteral("label ü"), typeOf(kind, QStringLiteral("text")), true);
    // A collation that exists under this name in the dialect: each database has its own set.
    label.collation = kind == DatabaseKind::postgresql ? QStringLiteral("C")
                      : kind == DatabaseKind::mysql    ? QStringLiteral("utf8mb4_bin")
                                                       : QStringLiteral("NOCASE");
    TableDesign::Column qty =
        column(QStringLiteral("qty"), typeOf(kind, QStringLiteral("int")), true, QStringLiteral("3"));
    design.columns = {id, label, qty};
    // SQLite's catalog keeps no computed column's expression and no comments.
    if (kind != DatabaseKind::sqlite) {
        TableDesign::Column twice =
            column(QStringLiteral("twice"), typeOf(kind, QStringLiteral("int")), true);
        // Each server gets the kind of computed column chosen for it here, stored on PostgreSQL
        // and virtual on MySQL, so the test covers both.
        twice.generated = kind == DatabaseKind::postgresql ? TableDesign::Generated::stored
                                                           : TableDesign::Generated::virtualColumn;
        twice.generatedExpression = QStringLiteral("qty * 2");
        design.columns.append(twice);
        // The backslash matters: MySQL takes it for an escape character inside a string by
        // default, PostgreSQL's standard strings do not, so each dialect has to quote this comment
        // in its own way.
        design.columns[1].comment = QStringLiteral("it's \\ ✓");
    }
    design.primaryKey = {QStringLiteral("id")};
    const QString made = create(*database, design);
    QVERIFY2(made.isEmpty(), qPrintable(made));

    const TableStructure readBack = awaitTask(database->session->tableStructure(design.table));
    QCOMPARE(comparable(TableDesign::fromStructure(readBack, kind), kind), comparable(design, kind));
    if (kind != DatabaseKind::sqlite) {
        const QString table = database->session->driver().quoteIdentifier(database->schema) +
                              QLatin1Char('.') +
                              database->session->driver().quoteIdentifier(design.table.name);
        // Names qty alone, so the id must come from the identity and twice from its expression: 21
        // * 2 = 42.
        run(*database->session,
            QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (qty) VALUES (21)"));
        QCOMPARE(rowsText(*database, QStringLiteral("SELECT twice FROM ") + table), QStringLiteral("42"));
    }
}

void TableDesignerTest::sqliteRebuildKeepsDataIndexesTriggersAndViews()
{
    const std::unique_ptr<Database> database = openDatabase(DatabaseKind::sqlite);
    ConnectionSession& session = *database->session;
    // The order counts: the rows go in before the trigger exists, so log is still empty when the
    // rebuild starts. The values are ones a careless copy would change: an escaped quote, blanks,
    // extreme and negative zero reals, a blob with a zero byte, an empty blob next to a null, and
    // a column without a type that holds a null, a large integer and a text.
    const QStringList fixture = {
        QStringLiteral(
            "CREATE TABLE \"t \"\"1\"\" ✓\" (id INTEGER PRIMARY KEY, \"v a\" TEXT, r REAL, b BLOB, n, "
            "g INTEGER AS (length(\"v a\") * 2) VIRTUAL)"),
        QStringLiteral("INSERT INTO \"t \"\"1\"\" ✓\" (id, \"v a\", r, b, n) VALUES (1, 'a''b ✓', 0.1, "
                       "x'00ff10', NULL), "
                       "(2, '  ', -0.0, x'', 12345678901234), (3, NULL, 1e308, NULL, 'x')"),
        QStringLiteral("CREATE INDEX \"ix v\" ON \"t \"\"1\"\" ✓\" (\"v a\") WHERE r > 0"),
        QStringLiteral(
            "CREATE INDEX \"ix lower\" ON \"t \"\"1\"\" ✓\" (lower(\"v a\") COLLATE NOCASE DESC, id)"),
        QStringLiteral("CREATE TABLE log (what TEXT)"),
        QStringLiteral("CREATE TRIGGER \"on t\" AFTER INSERT ON \"t \"\"1\"\" ✓\" BEGIN INSERT INTO log "
                       "VALUES (new.\"v a\"); END"),
        QStringLiteral("CREATE VIEW \"v of t\" AS SELECT id, \"v a\" FROM \"t \"\"1\"\" ✓\" WHERE id > 1"),
    };
    // One statement at a time, since the trigger's body contains a semicolon of its own.
    for (const QString& statement : fixture)
        run(session, (statement));
    const QString table = QStringLiteral("\"t \"\"1\"\" ✓\"");
    // quote() writes each value as an SQL literal, so the comparison covers the storage type too:
    // an empty blob, an empty text and a null all come out differently. The columns are named, so
    // their new order does not change the text.
    const QString everyRow =
        QStringLiteral("SELECT quote(id), quote(\"v a\"), quote(r), quote(b), quote(n), quote(g) FROM ") +
        table + QStringLiteral(" ORDER BY id");
    const QString before = rowsText(*database, everyRow);

    TableDesigner designer(database->session);
    // The designer takes the name as it is, with single double quotes; the doubled ones belong to
    // SQL text.
    QVERIFY(!awaitTask(designer.load({QStringLiteral("main"), QStringLiteral("t \"1\" ✓")})).failed());
    TableDesign edited = designer.edited();
    // The ids run from 1 to 3, so the check holds for the rows that are copied.
    edited.checks.append({QStringLiteral("small"), QStringLiteral("id < 100")});
    edited.columns.move(4, 1); // a reorder: only a rebuild does it
    designer.setEdited(edited);
    const Outcome applied = awaitTask(designer.apply());
    QVERIFY2(!applied.failed(), qPrintable(applied.message));
    QVERIFY(designer.script()->rebuildsTable);

    QCOMPARE(rowsText(*database, everyRow), before);
    const TableStructure structure =
        awaitTask(session.tableStructure({QStringLiteral("main"), QStringLiteral("t \"1\" ✓")}));
    // n moved from position 4 to position 1, which gives id, n, v a, r, b, g. The computed column
    // stays last, as the check further down expects.
    QCOMPARE(structure.columns.at(1).name, QStringLiteral("n"));
    QCOMPARE(structure.checks.size(), 1);
    // The two indexes made above and no more, as an INTEGER PRIMARY KEY is the rowid itself and
    // has no index.
    QCOMPARE(structure.indexes.size(), 2);
    QCOMPARE(structure.indexes.at(0).name, QStringLiteral("ix lower"));
    QVERIFY(structure.indexes.at(0).hasExpressions);
    // An index on an expression can't be rebuilt from a list of column names. Its definition has
    // to come through with the collation and the direction intact.
    QVERIFY2(
        structure.indexes.at(0).definition.contains(QStringLiteral("lower(\"v a\") COLLATE NOCASE DESC, id")),
        qPrintable(structure.indexes.at(0).definition));
    QCOMPARE(structure.indexes.at(1).name, QStringLiteral("ix v"));
    QCOMPARE(structure.indexes.at(1).predicate, QStringLiteral("r > 0"));
    // The computed column is computed still.
    QCOMPARE(structure.columns.last().generated, QStringLiteral("VIRTUAL"));
    QCOMPARE(structure.triggers.size(), 1);
    // The view selects by the table's name and has to find the rebuilt table under it: ids 2 and 3
    // are above 1.
    QCOMPARE(rowsText(*database, QStringLiteral("SELECT id FROM \"v of t\" ORDER BY id")),
             QStringLiteral("2\n3"));
    // The trigger still fires.
    run(session,
        (QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (id, \"v a\") VALUES (4, 'new')")));
    // One line and no more: had the rebuild fired the trigger for the copied rows, their values
    // would be in the log as well.
    QCOMPARE(rowsText(*database, QStringLiteral("SELECT what FROM log")), QStringLiteral("new"));
    // No scratch table stays behind, and enforcement is back on.
    QCOMPARE(
        rowsText(*database,
                 QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'tabulon_rebuild%'")),
        QStringLiteral("0"));
}

void TableDesignerTest::sqliteRebuildThatBreaksAKeyRollsBackNamingTheRows()
{
    const std::unique_ptr<Database> database = openDatabase(DatabaseKind::sqlite);
    ConnectionSession& session = *database->session;
    // The parent has row 1 alone. Kid 10 refers to it, while kids 11 and 12 refer to 7 and 8,
    // which don't exist. The kid table starts without a key, so the rows can be inserted.
    for (const QString& statement :
         {QStringLiteral("CREATE TABLE \"pärent\" (id INTEGER PRIMARY KEY)"),
          QStringLiteral("INSERT INTO \"pärent\" VALUES (1)"),
          QStringLiteral("CREATE TABLE \"kid 'k'\" (id INTEGER PRIMARY KEY, p INTEGER)"),
          QStringLiteral("INSERT INTO \"kid 'k'\" VALUES (10, 1), (11, 7), (12, 8)")})
        run(session, (statement));
    const QString before = rowsText(*database, QStringLiteral("SELECT * FROM \"kid 'k'\" ORDER BY id"));

    TableDesigner designer(database->session);
    QVERIFY(!awaitTask(designer.load({QStringLiteral("main"), QStringLiteral("kid 'k'")})).failed());
    TableDesign edited = designer.edited();
    // Without a name and without actions. The key is valid in itself, and it is the data that
    // breaks it.
    edited.foreignKeys.append({{},
                               {QStringLiteral("p")},
                               {QStringLiteral("main"), QStringLiteral("pärent")},
                               {QStringLiteral("id")},
                               {},
                               {}});
    designer.setEdited(edited);
    const Outcome applied = awaitTask(designer.apply());
    QVERIFY(applied.failed());
    // The message names the rows by number. id is an INTEGER PRIMARY KEY and thus the rowid, so
    // row 11 is the kid with id 11.
    QVERIFY2(
        applied.message.contains(QStringLiteral("row 11 of “kid 'k'” refers to a missing row of “pärent”")),
        qPrintable(applied.message));
    QVERIFY2(applied.message.contains(QStringLiteral("row 12 of")), qPrintable(applied.message));
    // Kid 10 has its parent and must not be among the rows named.
    QVERIFY(!applied.message.contains(QStringLiteral("row 10 of")));
    // Rolled back: no key, the same rows, no scratch table.
    const TableStructure structure =
        awaitTask(session.tableStructure({QStringLiteral("main"), QStringLiteral("kid 'k'")}));
    QVERIFY(structure.foreignKeys.isEmpty());
    QCOMPARE(rowsText(*database, QStringLiteral("SELECT * FROM \"kid 'k'\" ORDER BY id")), before);
    QCOMPARE(
        rowsText(*database,
                 QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'tabulon_rebuild%'")),
        QStringLiteral("0"));
}

// With enforcement on, dropping the old table would delete the rows that refer to it (ON DELETE CASCADE).
void TableDesignerTest::sqliteRebuildOfAReferencedTableKeepsTheReferringRows()
{
    const std::unique_ptr<Database> database = openDatabase(DatabaseKind::sqlite);
    ConnectionSession& session = *database->session;
    // Enforcement is a setting of the connection and is switched on here explicitly, since the
    // rows of down are at risk only with it.
    for (const QString& statement :
         {QStringLiteral("PRAGMA foreign_keys = ON"),
          QStringLiteral("CREATE TABLE \"up ü\" (id INTEGER PRIMARY KEY, v)"),
          QStringLiteral("INSERT INTO \"up ü\" VALUES (1, 'a'), (2, 'b')"),
          QStringLiteral(
              "CREATE TABLE down (id INTEGER PRIMARY KEY, up INTEGER REFERENCES \"up ü\" (id) ON DELETE "
              "CASCADE)"),
          QStringLiteral("INSERT INTO down VALUES (10, 1), (11, 2)")})
        run(session, statement);

    TableDesigner designer(database->session);
    QVERIFY(!awaitTask(designer.load({QStringLiteral("main"), QStringLiteral("up ü")})).failed());
    TableDesign edited = designer.edited();
    // v was declared without a type. SQLite has no statement to change a column's type, so this
    // edit needs a rebuild.
    edited.columns[1].type = QStringLiteral("TEXT");
    designer.setEdited(edited);
    const Outcome applied = awaitTask(designer.apply());
    QVERIFY2(!applied.failed(), qPrintable(applied.message));
    QVERIFY(designer.script()->rebuildsTable);

    // A cascading delete would leave an empty text here in place of the two rows.
    QCOMPARE(rowsText(*database, QStringLiteral("SELECT id, up FROM down ORDER BY id")),
             QStringLiteral("10|1\n11|2"));
    // The setting has to be as it was before the rebuild, or later statements on this connection
    // would go unchecked.
    QCOMPARE(rowsText(*database, QStringLiteral("PRAGMA foreign_keys")), QStringLiteral("1"));
    const TableStructure down =
        awaitTask(session.tableStructure({QStringLiteral("main"), QStringLiteral("down")}));
    QCOMPARE(down.foreignKeys.size(), 1);
    // Renaming a table in SQLite can rewrite the references that other tables hold to it, so the
    // key is checked to name the final table and not the scratch one.
    QCOMPARE(down.foreignKeys.first().referencedTable.name, QStringLiteral("up ü"));
}

void TableDesignerTest::mysqlFailureMidwayNamesWhatRan()
{
    const std::unique_ptr<Database> database = openDatabase(DatabaseKind::mysql);
    if (!database)
        QSKIP("no server configured");
    ConnectionSession& session = *database->session;
    // Between backticks a doubled one stands for itself, so the table is called t `x`, the name
    // that load() is given below.
    run(session, (QStringLiteral("CREATE TABLE `t ``x``` (id INT PRIMARY KEY, v INT)")));
    // Both rows have 5 in v, so the unique index can't be made, while adding a column still works.
    run(session, (QStringLiteral("INSERT INTO `t ``x``` VALUES (1, 5), (2, 5)")));
    TableDesigner designer(database->session);
    QVERIFY(!awaitTask(designer.load({database->schema, QStringLiteral("t `x`")})).failed());
    TableDesign edited = designer.edited();
    edited.columns.append(column(QStringLiteral("added"), QStringLiteral("int(11)"), true));
    edited.indexes.append(
        {QStringLiteral("uq v"), {QStringLiteral("v")}, false, true, {}}); // duplicates: fails
    designer.setEdited(edited);
    const Outcome applied = awaitTask(designer.apply());
    QVERIFY(applied.failed());
    // The column came first and is done; the failed index is not listed among the statements that
    // ran.
    QCOMPARE(designer.ranStatements().size(), 1);
    QVERIFY(designer.ranStatements().first().contains(QStringLiteral("ADD COLUMN `added`")));
    QVERIFY2(applied.message.contains(QStringLiteral("The statement before it ran and stays done.")),
             qPrintable(applied.message));
    const TableStructure structure =
        awaitTask(session.tableStructure({database->schema, QStringLiteral("t `x`")}));
    // id, v and the added column: what ran before the failure is not taken back.
    QCOMPARE(structure.columns.size(), 3);
    // The next try starts from the table as it now is: only the index is left to make.
    QCOMPARE(designer.original()->columns.size(), 3);
    QVERIFY(!awaitTask(designer.preview()).failed());
    // The edited design still asks for both changes, but the original was read again and has the
    // column already, so one statement is left.
    QCOMPARE(designer.script()->statements.size(), 1);
    QVERIFY(designer.script()->statements.first().contains(QStringLiteral("ADD UNIQUE INDEX `uq v`")));
}

// text to integer has no assignment cast: the conversion is spelled out.
void TableDesignerTest::postgresqlTypeChangeConvertsTheValues()
{
    const std::unique_ptr<Database> database = openDatabase(DatabaseKind::postgresql);
    if (!database)
        QSKIP("no server configured");
    run(*database->session, QStringLiteral("CREATE TABLE \"cäst\" (id integer PRIMARY KEY, \"n u\" text)"));
    // One text that reads as a number and one null, both of which have to get through the
    // conversion.
    run(*database->session, QStringLiteral("INSERT INTO \"cäst\" VALUES (1, '12'), (2, NULL)"));
    TableDesigner designer(database->session);
    QVERIFY(!awaitTask(designer.load({QStringLiteral("public"), QStringLiteral("cäst")})).failed());
    TableDesign edited = designer.edited();
    edited.columns[1].type = QStringLiteral("integer");
    designer.setEdited(edited);
    const Outcome applied = awaitTask(designer.apply());
    QVERIFY2(!applied.failed(), qPrintable(applied.message));
    // After a successful apply() the original is the table as it now is, ready for the next
    // comparison.
    QCOMPARE(designer.original()->columns[1].type, QStringLiteral("integer"));
    // PostgreSQL has no operator for adding an integer to a text, so the query itself proves the
    // new type: 12 + 1 gives 13, and the null stays null.
    QCOMPARE(rowsText(*database, QStringLiteral("SELECT \"n u\" + 1 FROM \"cäst\" ORDER BY id")),
             QStringLiteral("13\nNULL"));
}

// The expected text lists the differences in the fixed order in which differences() collects them,
// joined by a semicolon and a blank. The starting design has column a, which is the primary key,
// and column b.
void TableDesignerTest::differences_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("expected");
    // The lambda is wrapped in Edit because QtTest stores a value under its own type, and a bare
    // lambda would not match the column. The empty text stands for no difference at all.
    QTest::newRow("nothing") << Edit([](TableDesign&) {}) << QString();
    QTest::newRow("rename only") << Edit([](TableDesign& d) { d.columns[1].name = QStringLiteral("b2"); })
                                 << QStringLiteral("renamed b>b2");
    // The old name appears in the rename alone; the changed column goes by its new name, as a
    // script that renames first would need it.
    QTest::newRow("rename and retype") << Edit([](TableDesign& d) {
        d.columns[1].name = QStringLiteral("b2");
        d.columns[1].type = QStringLiteral("text");
    }) << QStringLiteral("renamed b>b2; changed b2");
    // From a, b to b, c: b moved up one place, but that follows from the drop, so it is not
    // reported as a reorder.
    QTest::newRow("drop, add at the end") << Edit([](TableDesign& d) {
        d.columns.removeAt(0);
        d.columns.append(column(QStringLiteral("c"), QStringLiteral("int"), true));
    }) << QStringLiteral("added c; dropped a");
    QTest::newRow("same name, new column") << Edit([](TableDesign& d) {
        // A column dropped and another added under its name is not the same column.
        d.columns[0].originalName.clear();
    }) << QStringLiteral("added a; dropped a");
    // The same two columns in the other order are a reorder and nothing else.
    QTest::newRow("reorder") << Edit([](TableDesign& d) { d.columns.move(1, 0); })
                             << QStringLiteral("reordered");
    QTest::newRow("keys and indexes") << Edit([](TableDesign& d) {
        d.primaryKey = {QStringLiteral("b")};
        d.checks.append({QStringLiteral("k"), QStringLiteral("a > 0")});
        d.indexes.append({QStringLiteral("i"), {QStringLiteral("a")}, false, false, {}});
    }) << QStringLiteral("primary key; +k; +index i");
}

void TableDesignerTest::differences()
{
    QFETCH(Edit, edit);
    QFETCH(QString, expected);
    TableDesign before;
    before.table = {QStringLiteral("s"), QStringLiteral("t")};
    before.columns = {column(QStringLiteral("a"), QStringLiteral("int"), false),
                      column(QStringLiteral("b"), QStringLiteral("int"), true)};
    // Done by hand what loading does for a design from the database. The copy made below carries
    // these names on, and they tie a column to its earlier self after a rename.
    for (TableDesign::Column& c : before.columns)
        c.originalName = c.name;
    before.primaryKey = {QStringLiteral("a")};
    TableDesign after = before;
    edit(after);
    const TableDesignDifference difference = compareDesigns(before, after);
    // Turns the difference into one line of text, so that a row of the data table can state it
    // whole. Removals of constraints and indexes would show with a minus, additions with a plus.
    QStringList parts;
    for (const QString& name : difference.addedColumns)
        parts.append(QStringLiteral("added ") + name);
    for (const QString& name : difference.droppedColumns)
        parts.append(QStringLiteral("dropped ") + name);
    for (const auto& [from, to] : difference.renamedColumns)
        parts.append(QStringLiteral("renamed %1>%2").arg(from, to));
    for (const QString& name : difference.changedColumns)
        parts.append(QStringLiteral("changed ") + name);
    if (difference.reordered)
        parts.append(QStringLiteral("reordered"));
    if (difference.primaryKeyChanged)
        parts.append(QStringLiteral("primary key"));
    for (const QString& name : difference.droppedConstraints)
        parts.append(QLatin1Char('-') + name);
    for (const QString& name : difference.addedConstraints)
        parts.append(QLatin1Char('+') + name);
    for (const QString& name : difference.addedIndexes)
        parts.append(QStringLiteral("+index ") + name);
    for (const QString& name : difference.droppedIndexes)
        parts.append(QStringLiteral("-index ") + name);
    QCOMPARE(parts.join(QStringLiteral("; ")), expected);
    // isEmpty() has to agree with the text, so a kind of difference it overlooked would show here.
    QCOMPARE(difference.isEmpty(), expected.isEmpty());
}

void TableDesignerTest::sqliteWithoutDropColumnRebuilds()
{
    const SQLiteDriver driver;
    TableDesign before;
    before.table = {QStringLiteral("main"), QStringLiteral("t")};
    before.columns = {column(QStringLiteral("a"), QStringLiteral("INTEGER"), true),
                      column(QStringLiteral("b"), QStringLiteral("TEXT"), true)};
    for (TableDesign::Column& c : before.columns)
        c.originalName = c.name;
    TableDesign after = before;
    after.columns.removeAt(1);
    // The last argument says whether this SQLite can drop a column in place. It is passed in, so
    // both ways are tested with whatever library is installed and without a connection.
    const TableDesignScript inPlace = alterTableScript(driver, before, after, {}, true);
    QCOMPARE(inPlace.statements, QStringList{QStringLiteral("ALTER TABLE \"main\".\"t\" DROP COLUMN \"b\"")});
    const TableDesignScript rebuilt = alterTableScript(driver, before, after, {}, false);
    QVERIFY(rebuilt.rebuildsTable);
    // Looks for the complete statement in the list. The copy names just a, the column that stays,
    // on both sides, so the dropped one is not carried over.
    QVERIFY(rebuilt.statements.contains(QStringLiteral(
        "INSERT INTO \"main\".\"tabulon_rebuild_t\" (\"a\") SELECT \"a\" FROM \"main\".\"t\"")));
}

// Each row holds one edit that the script writer has to turn down, with the exact sentence it
// gives. The edits start from a table with the columns a and b.
void TableDesignerTest::refusals_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("postgresql reorder")
        << DatabaseKind::postgresql << Edit([](TableDesign& d) { d.columns.move(1, 0); })
        << QStringLiteral("PostgreSQL can't change the order of a table's columns.");
    // The last field of an index is its condition. Empty in the other tests' indexes, it is what
    // makes this one partial.
    QTest::newRow("mysql partial index") << DatabaseKind::mysql << Edit([](TableDesign& d) {
        d.indexes.append({QStringLiteral("p"), {QStringLiteral("a")}, false, false, QStringLiteral("a > 0")});
    }) << QStringLiteral("MySQL and MariaDB have no partial indexes (“p”).");
    // An action goes into the statement as a keyword and can't be quoted like a name, so a text
    // that is not one of the known actions has to be refused.
    QTest::newRow("unknown action") << DatabaseKind::postgresql << Edit([](TableDesign& d) {
        d.foreignKeys.append({QStringLiteral("k"),
                              {QStringLiteral("a")},
                              d.table,
                              {QStringLiteral("b")},
                              QStringLiteral("CASCADE; DROP TABLE x"),
                              {}});
    }) << QStringLiteral("“CASCADE; DROP TABLE x” is not a referential action.");
    // Renames b to a, the name of the column before it.
    QTest::newRow("duplicate column")
        << DatabaseKind::sqlite << Edit([](TableDesign& d) { d.columns[1].name = QStringLiteral("a"); })
        << QStringLiteral("Two columns are named “a”.");
}

void TableDesignerTest::refusals()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(Edit, edit);
    QFETCH(QString, sentence);
    // The driver decides the dialect. It is never connected, as a refusal comes before there is
    // anything to run.
    std::unique_ptr<DatabaseDriver> driver;
    if (kind == DatabaseKind::postgresql)
        driver = std::make_unique<PostgreSQLDriver>();
    else if (kind == DatabaseKind::mysql)
        driver = std::make_unique<MySQLDriver>();
    else
        driver = std::make_unique<SQLiteDriver>();
    TableDesign before;
    before.table = {QStringLiteral("s"), QStringLiteral("t")};
    before.columns = {column(QStringLiteral("a"), QStringLiteral("int"), true),
                      column(QStringLiteral("b"), QStringLiteral("int"), true)};
    for (TableDesign::Column& c : before.columns)
        c.originalName = c.name;
    TableDesign after = before;
    edit(after);
    // The script writer reports a refusal by throwing, so getting past the call is the failure. An
    // exception of another type is not caught here and does not count as a refusal.
    try {
        alterTableScript(*driver, before, after);
        QFAIL("the script was written");
    } catch (const TableDesignError& error) {
        QCOMPARE(error.description(), sentence);
    }
}

// Needs no display, as the designer is used without its window.
QTEST_GUILESS_MAIN(TableDesignerTest)
#include "tst_tabledesigner.moc"
