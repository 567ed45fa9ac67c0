// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/sqllexer.h"

#include <QString>

namespace Tabulon {

// What one statement does, read from the dialect's tokens (never from a pattern over the raw text), so
// that words inside strings, comments and quoted names never change the answer. It decides which
// statements may run in a read-only mode, which ask before they run, and which change the schema.
//
// A statement that can't be read with confidence is `unknown`, and an unknown statement counts as a
// write: the cautious answer is the only safe one when the answer decides whether to ask the user.
struct StatementShape {
    enum class Kind {
        empty,              // only white space and comments
        read,               // SELECT, VALUES, TABLE, SHOW, DESCRIBE, EXPLAIN without ANALYZE, ...
        insert,             // INSERT, REPLACE
        update,             //
        remove,             // DELETE
        merge,              //
        truncate,           //
        create,             //
        alter,              //
        drop,               //
        rename,             // MySQL RENAME TABLE
        otherSchemaChange,  // COMMENT ON, GRANT, REVOKE, REINDEX, ANALYZE, VACUUM, ...
        call,               // CALL, EXEC
        block,              // PostgreSQL DO, a MySQL BEGIN ... END body
        copy,               // PostgreSQL COPY
        load,               // MySQL LOAD DATA, LOAD XML
        transactionControl, // BEGIN, START TRANSACTION, COMMIT, ROLLBACK, SAVEPOINT, RELEASE, END
        session,            // SET, RESET, USE, a reading PRAGMA
        unknown,
    };

    // What a transactionControl statement does to the transaction: opens one (BEGIN, START TRANSACTION),
    // ends it for good (COMMIT, END, ROLLBACK, ABORT), or works inside it (SAVEPOINT, RELEASE, ROLLBACK TO,
    // XA). None for every other kind.
    enum class TransactionVerb { none, begin, commit, rollback, inside };

    Kind kind = Kind::empty;
    TransactionVerb transactionVerb = TransactionVerb::none;
    // UPDATE and DELETE: whether the statement has a WHERE of its own (not one inside a subquery).
    bool hasWhere = false;
    // For DROP, CREATE, ALTER, TRUNCATE: the object's kind as written, upper-cased ("TABLE", "SCHEMA",
    // "DATABASE", "INDEX", ...); TRUNCATE is always "TABLE".
    QString objectKind;
    // The target as written, quotes kept: UPDATE's and DELETE's table, TRUNCATE's, DROP's and CREATE's
    // object, INSERT's table. Empty when the statement names none.
    QString objectName;
    // PostgreSQL COPY ... FROM STDIN, which needs the client to send data and can't be run from the editor.
    bool copyFromClient = false;
    // PostgreSQL COPY ... TO STDOUT, which only reads.
    bool copyToClient = false;
    // RETURNING on INSERT, UPDATE or DELETE.
    bool hasReturning = false;
    // A WITH whose main statement reads but whose CTEs change data (PostgreSQL).
    bool writingCTE = false;
    // EXPLAIN of the statement the other fields describe. Only EXPLAIN ANALYZE runs it (then `kind` is the
    // inner statement's); a plain EXPLAIN is a read.
    bool explain = false;
    // CREATE TEMPORARY / DROP TEMPORARY: MySQL doesn't commit around these.
    bool temporary = false;

    static StatementShape of(const SqlLexer& lexer, const QString& statement);

    // Whether running the statement may change what the database holds (data or schema), or can't be
    // known not to. Transaction control and session settings are not writes.
    bool isWrite() const;
    // Whether it changes the schema (tables, views, indexes, ...): the sidebar and completion learn again.
    bool changesSchema() const;
    // Whether it produces rows as its normal answer.
    bool producesRows() const;
    // Whether MySQL/MariaDB commit the open transaction before and after it (DDL and friends).
    bool commitsImplicitlyOnMySQL() const;
    // INSERT, UPDATE, DELETE or MERGE: a statement whose effect can be tried and rolled back.
    bool isDataChange() const;
    // UPDATE or DELETE without a WHERE, TRUNCATE, or DROP of a table, schema or database: the statements
    // that ask first.
    bool isSweeping() const;

    friend bool operator==(const StatementShape&, const StatementShape&) = default;
};

} // namespace Tabulon
