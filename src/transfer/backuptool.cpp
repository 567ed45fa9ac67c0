// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/backuptool.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <utility>

namespace Tabulon {

// Turns a connection and a backup request into what is needed to run the PostgreSQL or MariaDB
// client tools: the program, its version check, arguments, password file and environment. Nothing
// here starts a process or writes a file, and no state is kept between calls. The password file's
// content has to be written out first, because its path then goes into the arguments for MariaDB
// or into the environment for PostgreSQL. The dump and restore builders share one connection
// helper per database, so a change there reaches both directions.
std::optional<QString> BackupTool::locate(const QString& program, const QString& folder)
{
    if (!folder.isEmpty()) {
        const QFileInfo inFolder(QDir(folder).filePath(program));
        // A directory can carry the executable permission too, so the file test is needed as well.
        if (inFolder.isFile() && inFolder.isExecutable())
            return inFolder.absoluteFilePath();
        // A chosen folder without the program ends the search; falling back to the PATH could
        // silently run another version than the one the user picked.
        return std::nullopt;
    }
    const QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? std::nullopt : std::optional<QString>(found);
}

std::optional<ToolVersion> BackupTool::parseVersion(const QString& output)
{
    // MariaDB's tools print their own version first and the server distribution's after "Distrib":
    // the distribution is what matters.
    static const QRegularExpression distrib(QStringLiteral("Distrib (\\d+)\\.(\\d+)"));
    // The minor part is optional: "(PostgreSQL) 17" leaves the second capture empty, and toInt()
    // turns that into 0.
    static const QRegularExpression postgres(QStringLiteral("\\(PostgreSQL\\) (\\d+)(?:\\.(\\d+))?"));
    static const QRegularExpression any(QStringLiteral("(\\d+)\\.(\\d+)"));
    // The order decides the result. For "Ver 10.19 Distrib 10.11.19-MariaDB" the first pattern
    // gives 10.11, while the loosest one, tried first, would give 10.19.
    for (const QRegularExpression* pattern : {&distrib, &postgres, &any}) {
        const QRegularExpressionMatch match = pattern->match(output);
        if (match.hasMatch())
            return ToolVersion{match.captured(1).toInt(), match.captured(2).toInt()};
    }
    return std::nullopt;
}

std::optional<QString> BackupTool::refusal(const QString& program, ToolVersion tool, qint64 serverVersion,
                                           DatabaseKind kind)
{
    // Only PostgreSQL is held to this rule. A server number of zero or less counts as unknown and
    // refuses nothing, and psql is exempt because it just runs a script.
    if (kind != DatabaseKind::postgresql || serverVersion <= 0 || program == QLatin1String("psql"))
        return std::nullopt;
    // server_version_num: 150018 for 15.18; before 10, 90624 for 9.6.24, whose major version is 9.6. Both
    // sides are compared as (first, second) with the second only counting before 10.
    const int serverFirst = int(serverVersion / 10000);
    // For 90624 the first part is 9 and the second is 906 % 100 = 6; for 150018 they are 15 and 0.
    const int serverSecond = serverFirst >= 10 ? 0 : int(serverVersion / 100 % 100);
    // From 10 on the second number is only a minor release, so it is zeroed on both sides: a 15.2
    // tool passes for a 15.18 server, while 9.5 against 9.6 is refused.
    const int toolSecond = tool.major >= 10 ? 0 : tool.minor;
    if (std::pair(tool.major, toolSecond) >= std::pair(serverFirst, serverSecond))
        return std::nullopt;
    const QString server = serverFirst >= 10 ? QString::number(serverFirst)
                                             : QStringLiteral("%1.%2").arg(serverFirst).arg(serverSecond);
    // The server's version fills both %4 places. A 14.11 pg_dump against 150018 reads "pg_dump
    // 14.11 can't back up a PostgreSQL 15 server: it must be version 15 or newer".
    return QStringLiteral("%1 %2.%3 can't back up a PostgreSQL %4 server: it must be version %4 or newer. "
                          "Install a newer client or choose the folder of one in Settings.")
        .arg(program)
        .arg(tool.major)
        .arg(tool.minor)
        .arg(server);
}

QString BackupTool::installHint(DatabaseKind kind)
{
    return kind == DatabaseKind::postgresql
               ? QStringLiteral(
                     "Install the postgresql-client package (sudo apt install postgresql-client), or "
                     "choose the folder of the tools in Settings.")
               : QStringLiteral(
                     "Install the mariadb-client package (sudo apt install mariadb-client), or choose "
                     "the folder of the tools in Settings.");
}

std::optional<QString> BackupTool::unsupported(const ConnectionConfig& config)
{
    if (config.kind == DatabaseKind::sqlite)
        return std::nullopt;
    // The tools open their own connection from the host and port they are given, so they would not
    // pass through a tunnel.
    if (config.ssh)
        return QStringLiteral("Back Up and Restore reach the server directly; a connection through SSH can't "
                              "use them yet.");
    const QString database = config.database.value_or(QString());
    // mariadb-dump takes the database and tables as bare words after its options.
    if (config.kind == DatabaseKind::mysql && database.startsWith(QLatin1Char('-')))
        return QStringLiteral("The database name “%1” starts with “-”, which the MariaDB tools read as an "
                              "option.")
            .arg(database);
    return std::nullopt;
}

QString BackupTool::dumpProgram(DatabaseKind kind)
{
    return kind == DatabaseKind::postgresql ? QStringLiteral("pg_dump") : QStringLiteral("mariadb-dump");
}

// The format must be the one later given to restoreArguments(), since psql and pg_restore take
// different options. psql runs plain scripts; pg_restore reads the custom and directory archives.
QString BackupTool::restoreProgram(DatabaseKind kind, BackupFormat format)
{
    if (kind == DatabaseKind::mysql)
        return QStringLiteral("mariadb");
    return format == BackupFormat::plainSQL ? QStringLiteral("psql") : QStringLiteral("pg_restore");
}

QString BackupTool::conninfoValue(const QString& value)
{
    QString escaped = value;
    // Backslashes go first. The other way round, the backslash put before a quote would itself be
    // doubled, and the quote would end the value early. As it stands, it's becomes 'it\'s'.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString BackupTool::exactPattern(const QString& name)
{
    // Inside double quotes pg_dump takes every character as itself, a doubled quote as one.
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

namespace {

// A host, port or user left out falls to libpq's own defaults, including PGHOST, PGPORT and
// PGUSER, which environment() leaves in place.
QStringList postgresqlConnection(const ConnectionConfig& config)
{
    QStringList arguments;
    if (config.host && !config.host->isEmpty())
        arguments << QStringLiteral("--host=%1").arg(*config.host);
    if (config.port)
        arguments << QStringLiteral("--port=%1").arg(*config.port);
    if (config.user && !config.user->isEmpty())
        arguments << QStringLiteral("--username=%1").arg(*config.user);
    // Makes the tool fail instead of waiting at a password prompt; the password comes from the
    // file named by PGPASSFILE.
    arguments << QStringLiteral("--no-password");
    // The inner "dbname=" makes the option's value a connection string, in which the quoted name
    // is a single value. A bare name containing "=" would itself be parsed as connection settings.
    arguments << QStringLiteral("--dbname=dbname=%1")
                     .arg(BackupTool::conninfoValue(config.database.value_or(QString())));
    return arguments;
}

QStringList mysqlConnection(const ConnectionConfig& config, const QString& optionsFile)
{
    QStringList arguments;
    // The option file must come first: the tools read --defaults-extra-file only there.
    if (!optionsFile.isEmpty())
        arguments << QStringLiteral("--defaults-extra-file=%1").arg(optionsFile);
    const QString host = config.host.value_or(QString());
    // A host beginning with "/" is the path of a Unix socket, so neither a host nor a protocol is
    // passed with it.
    if (host.startsWith(QLatin1Char('/'))) {
        arguments << QStringLiteral("--socket=%1").arg(host);
    } else {
        if (!host.isEmpty())
            arguments << QStringLiteral("--host=%1").arg(host);
        // Without this the client library takes "localhost" to mean the Unix socket and ignores
        // the port.
        arguments << QStringLiteral("--protocol=TCP");
    }
    if (config.port)
        arguments << QStringLiteral("--port=%1").arg(*config.port);
    if (config.user && !config.user->isEmpty())
        arguments << QStringLiteral("--user=%1").arg(*config.user);
    switch (config.tls.mode) {
    case TLSMode::disable:
        arguments << QStringLiteral("--skip-ssl");
        break;
    // No flag at all: whether TLS is used is left to the tool's own default and option files.
    case TLSMode::prefer:
        break;
    case TLSMode::require:
    case TLSMode::verifyCA:
    case TLSMode::verifyFull:
        arguments << QStringLiteral("--ssl");
        if (config.tls.mode == TLSMode::verifyFull)
            arguments << QStringLiteral("--ssl-verify-server-cert");
        break;
    }
    if (config.tls.caFile)
        arguments << QStringLiteral("--ssl-ca=%1").arg(*config.tls.caFile);
    if (config.tls.certificateFile)
        arguments << QStringLiteral("--ssl-cert=%1").arg(*config.tls.certificateFile);
    if (config.tls.keyFile)
        arguments << QStringLiteral("--ssl-key=%1").arg(*config.tls.keyFile);
    return arguments;
}

} // namespace

QStringList BackupTool::dumpArguments(const ConnectionConfig& config, const BackupRequest& request,
                                      const QString& outputPath, const QString& optionsFile)
{
    if (config.kind == DatabaseKind::postgresql) {
        QStringList arguments = postgresqlConnection(config);
        arguments << QStringLiteral("--verbose") << QStringLiteral("--file=%1").arg(outputPath);
        // Each format other than custom and directory becomes plain.
        arguments << QStringLiteral("--format=%1")
                         .arg(request.format == BackupFormat::custom      ? QStringLiteral("custom")
                              : request.format == BackupFormat::directory ? QStringLiteral("directory")
                                                                          : QStringLiteral("plain"));
        if (request.content == BackupContent::schemaOnly)
            arguments << QStringLiteral("--schema-only");
        if (request.content == BackupContent::dataOnly)
            arguments << QStringLiteral("--data-only");
        for (const QString& schema : request.schemas)
            arguments << QStringLiteral("--schema=%1").arg(exactPattern(schema));
        // The dot stays outside the quotes, where it separates schema from table: "public"."a.b"
        // is table a.b in schema public. The quotes are part of pg_dump's pattern, not shell
        // quoting.
        for (const auto& [schema, table] : request.tables)
            arguments << QStringLiteral("--table=%1.%2").arg(exactPattern(schema), exactPattern(table));
        return arguments;
    }
    QStringList arguments = mysqlConnection(config, optionsFile);
    // The single transaction gives transactional tables one consistent snapshot without locking
    // them for the length of the dump.
    arguments << QStringLiteral("--verbose") << QStringLiteral("--single-transaction")
              << QStringLiteral("--result-file=%1").arg(outputPath);
    if (request.content == BackupContent::schemaOnly)
        arguments << QStringLiteral("--no-data");
    if (request.content == BackupContent::dataOnly)
        arguments << QStringLiteral("--no-create-info");
    // Position gives the bare words their meaning: the first is the database, those after it are
    // its tables. With no tables the whole database is dumped.
    arguments << config.database.value_or(QString());
    // Only the table's name is used, as the database is already named; the request's schemas play
    // no part for MariaDB.
    for (const auto& table : request.tables)
        arguments << table.second;
    return arguments;
}

QStringList BackupTool::restoreArguments(const ConnectionConfig& config, BackupFormat format,
                                         const QString& inputPath, const QString& optionsFile)
{
    if (config.kind == DatabaseKind::postgresql) {
        QStringList arguments = postgresqlConnection(config);
        // Skipping psqlrc keeps a user's startup file from changing how the script runs.
        if (format == BackupFormat::plainSQL) {
            // All or nothing: the first error stops the script and rolls every statement back.
            arguments << QStringLiteral("--no-psqlrc") << QStringLiteral("--quiet")
                      << QStringLiteral("--single-transaction") << QStringLiteral("--set=ON_ERROR_STOP=1")
                      << QStringLiteral("--file=%1").arg(inputPath);
        } else {
            // Without the owner option pg_restore would try to give objects to their original
            // roles, which may not exist on this server; this way they belong to the connecting
            // user. The archive is a bare word after the options.
            arguments << QStringLiteral("--verbose") << QStringLiteral("--single-transaction")
                      << QStringLiteral("--exit-on-error") << QStringLiteral("--no-owner") << inputPath;
        }
        return arguments;
    }
    QStringList arguments = mysqlConnection(config, optionsFile);
    // The input path is not among the arguments, so the caller has to feed the file. No
    // transaction is wrapped around the script here: statements run before an error can stay in
    // effect.
    arguments << QStringLiteral("--batch") << config.database.value_or(QString());
    return arguments;
}

QByteArray BackupTool::passwordFile(const ConnectionConfig& config)
{
    // An unset password gives no content, but one set to an empty string still produces a file.
    if (!config.password)
        return {};
    if (config.kind == DatabaseKind::postgresql) {
        // hostname:port:database:username:password, each field with ":" and "\" escaped; "*" matches any.
        const auto field = [](const QString& value) {
            QString escaped = value;
            // Backslash before colon, or the backslashes added for the colons would be doubled.
            // The password a:b\c becomes a\:b\\c.
            escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            escaped.replace(QLatin1Char(':'), QLatin1String("\\:"));
            return escaped;
        };
        // The first four fields are wildcards, so the line applies whichever host, port, database
        // or user the tool ends up using.
        return (QStringLiteral("*:*:*:*:") + field(*config.password) + QLatin1Char('\n')).toUtf8();
    }
    QString escaped = *config.password;
    // Inside the double quotes a "#" doesn't begin a comment and outer spaces are kept, but
    // backslash becomes an escape character. It is doubled first so the escapes added below stay
    // intact: p"w\1 is written as p\"w\\1.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    // An option has to fit on one line, so a line break is written as an escape.
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return (QStringLiteral("[client]\npassword=\"") + escaped + QStringLiteral("\"\n")).toUtf8();
}

QProcessEnvironment BackupTool::environment(const ConnectionConfig& config, const QString& passwordFilePath)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These would override or add to what the connection says: libpq prefers PGPASSWORD to the
    // password file, and a service or session options could bring in settings from the user's
    // shell.
    for (const char* name : {"PGPASSWORD", "MYSQL_PWD", "PGSERVICE", "PGOPTIONS"})
        environment.remove(QString::fromLatin1(name));
    if (config.kind == DatabaseKind::postgresql) {
        if (!passwordFilePath.isEmpty())
            environment.insert(QStringLiteral("PGPASSFILE"), passwordFilePath);
        // libpq reads its TLS settings from these variables; the MariaDB tools get theirs as
        // arguments from mysqlConnection().
        environment.insert(QStringLiteral("PGSSLMODE"), nameOf(config.tls.mode));
        if (config.tls.caFile)
            environment.insert(QStringLiteral("PGSSLROOTCERT"), *config.tls.caFile);
        if (config.tls.certificateFile)
            environment.insert(QStringLiteral("PGSSLCERT"), *config.tls.certificateFile);
        if (config.tls.keyFile)
            environment.insert(QStringLiteral("PGSSLKEY"), *config.tls.keyFile);
        environment.insert(QStringLiteral("PGCONNECT_TIMEOUT"),
                           QString::number(config.connectTimeoutSeconds));
        // The name under which the tool's session appears in pg_stat_activity.
        environment.insert(QStringLiteral("PGAPPNAME"), QStringLiteral("Tabulon"));
    }
    return environment;
}

} // namespace Tabulon
