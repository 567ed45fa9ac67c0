// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/connectionconfig.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tabulon {

enum class BackupFormat { plainSQL, custom, directory };
enum class BackupContent { everything, schemaOnly, dataOnly };

// What to back up and where. Schemas and tables are names as the catalog holds them (a table as
// schema and name), matched exactly, never as the tools' patterns.
struct BackupRequest {
    QString path;
    BackupFormat format = BackupFormat::plainSQL;
    BackupContent content = BackupContent::everything;
    QStringList schemas;
    QList<std::pair<QString, QString>> tables;
};

struct ToolVersion {
    int major = 0;
    int minor = 0;
    friend bool operator==(const ToolVersion&, const ToolVersion&) = default;
};

// The databases' own backup tools (pg_dump, pg_restore and psql; mariadb-dump and mariadb): where they
// are, which version, and the command that runs them for a connection. A password never goes on the
// command line, where every user of the machine can read it: it goes in a file only the user can read,
// named by the environment (PostgreSQL) or by the first argument (MariaDB).
struct BackupTool {
    // The program in `folder` when one is set (and nowhere else), otherwise on the PATH.
    static std::optional<QString> locate(const QString& program, const QString& folder);
    // The version in a tool's --version output ("pg_dump (PostgreSQL) 15.18 (Debian …)", "mariadb-dump
    // Ver 10.19 Distrib 10.11.19-MariaDB, …").
    static std::optional<ToolVersion> parseVersion(const QString& output);
    // Why the tool can't work with a server of `serverVersion` (the driver's number); none when it can.
    // pg_dump reads only servers of its own major version or older.
    static std::optional<QString> refusal(const QString& program, ToolVersion tool, qint64 serverVersion,
                                          DatabaseKind kind);
    // How to get the tools on Debian.
    static QString installHint(DatabaseKind kind);
    // Why a connection can't use the tools at all; none when it can.
    static std::optional<QString> unsupported(const ConnectionConfig& config);

    static QString dumpProgram(DatabaseKind kind);
    static QString restoreProgram(DatabaseKind kind, BackupFormat format);
    // `optionsFile`: the file passwordFile() was written to (MariaDB reads it from the first argument).
    static QStringList dumpArguments(const ConnectionConfig& config, const BackupRequest& request,
                                     const QString& outputPath, const QString& optionsFile);
    // A plain-SQL restore of MariaDB reads the file from standard input.
    static QStringList restoreArguments(const ConnectionConfig& config, BackupFormat format,
                                        const QString& inputPath, const QString& optionsFile);
    // The file that carries the password: a .pgpass line, or a MariaDB option file; empty without one.
    static QByteArray passwordFile(const ConnectionConfig& config);
    // The tools' environment: the caller's, with the password file and TLS settings for PostgreSQL and
    // without any password variable of its own.
    static QProcessEnvironment environment(const ConnectionConfig& config, const QString& passwordFilePath);
    // A PostgreSQL connection string value in single quotes, so a database name is never read as
    // further connection settings.
    static QString conninfoValue(const QString& value);
    // A name as pg_dump's pattern that matches only that name.
    static QString exactPattern(const QString& name);
};

} // namespace Tabulon
