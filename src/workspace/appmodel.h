#pragma once

#include "core/connectionconfig.h"
#include "core/databasedriverproviding.h"
#include "core/databaseerror.h"
#include "core/filterstate.h"
#include "core/pendingchange.h"
#include "core/resultset.h"
#include "core/schemainfo.h"
#include "core/sortstate.h"
#include "core/sqlcompleter.h"
#include "core/sqllexer.h"
#include "core/tableinfo.h"
#include "core/uncertaincommit.h"
#include "core/workspacemode.h"
#include "persistence/connectionpasswordstoring.h"
#include "persistence/connectionprofile.h"
#include "persistence/connectionprofilepersisting.h"
#include "persistence/fileaccessgrant.h"
#include "persistence/fileaccessservice.h"
#include "workspace/assignnotifying.h"
#include "workspace/backgroundtask.h"
#include "workspace/boundedwait.h"
#include "workspace/browsedtable.h"
#include "workspace/busycounter.h"
#include "workspace/catalog.h"
#include "workspace/cellselecting.h"
#include "workspace/cellselection.h"
#include "workspace/changestaging.h"
#include "workspace/connectionsession.h"
#include "workspace/datatransfer.h"
#include "workspace/keytrail.h"
#include "workspace/openconnection.h"
#include "workspace/outcome.h"
#include "workspace/pagenavigator.h"
#include "workspace/queryrun.h"
#include "workspace/querytabs.h"
#include "workspace/rowcounter.h"
#include "workspace/savedconnections.h"
#include "workspace/savedquerylibrary.h"
#include "workspace/serverform.h"
#include "workspace/shownresult.h"
#include "workspace/sqlcompletion.h"
#include "workspace/sqlstatementresult.h"
#include "workspace/sqlworkspace.h"
#include "workspace/stagedchanges.h"
#include "workspace/structurebrowser.h"
#include "workspace/tablebrowsing.h"
#include "workspace/transferactions.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Tabulon {

class AppPreferences;
class SqlHistoryStore;
class WindowState;

// The workspace model of one window: it owns the window's parts (the open connection, the browsed table,
// the staged changes, the query run and tabs, the saved connections, the server form, the key trail, the
// structure and the transfers) and coordinates the operations that span them: open, close, reconnect,
// apply-then-reload. Views bind to the part they show through the accessors below and to that part's own
// signals; the model keeps only the state no single part owns (the screen, the workspace mode, the
// messages). Views that start an operation spanning parts hold it through a narrow interface
// (TableBrowsing, ChangeStaging) where one fits.
//
// Lives on the interface thread. Operations are coroutines that views start without awaiting; the error
// of a failed one is shown in errorMessage, the display channel. Each field is observable through its
// ...Changed signal, which fires only when the value really changed.
class AppModel : public QObject, public TableBrowsing, public ChangeStaging {
    Q_OBJECT
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)

public:
    enum class Screen { welcome, database };
    Q_ENUM(Screen)
    using QueryExecutionState = QueryRun::State;

    // The collaborators a window hands its model.
    struct Collaborators {
        std::shared_ptr<const DatabaseDriverProviding> driverProvider;
        // The preferences shared by every window, and this window's own layout and last selection. When
        // absent, the model makes its own over the user's store.
        std::shared_ptr<AppPreferences> preferences = nullptr;
        std::shared_ptr<WindowState> windowState = nullptr;
        // Saved connections: where profiles, passwords and file access grants are kept. When absent, the
        // model uses the profiles file in the user's data folder, the system's secret store and file
        // identity grants.
        std::shared_ptr<ConnectionProfilePersisting> profileStore = nullptr;
        std::shared_ptr<ConnectionPasswordStoring> passwordStore = nullptr;
        std::shared_ptr<FileAccessService> fileAccess = nullptr;
        // Where every run of a statement is kept across restarts; when absent, runs are not kept.
        std::shared_ptr<SqlHistoryStore> sqlHistoryStore = nullptr;
        // Replaces the time-out preference of free SQL (tests); the application passes none.
        std::optional<qint64> queryTimeoutSeconds = std::nullopt;
        // Replaces the bound on each page load, count and catalog read (tests); the application passes
        // none and the bound is the read time-out preference.
        std::optional<std::chrono::milliseconds> readTimeout = std::nullopt;
        // Where the query tabs' texts are kept per window and connection; when absent, they last as long
        // as the window.
        std::shared_ptr<QueryTabStore> queryTabStore = nullptr;
        // Replaces the idle-transaction preference (tests); the application passes none.
        std::optional<std::chrono::milliseconds> idleTransactionLimit = std::nullopt;
        // The saved-query library every window shares; none keeps the library empty and unavailable.
        std::shared_ptr<SavedQueryStore> savedQueryStore = nullptr;
    };

    static inline const QString defaultSQLiteText =
        QStringLiteral("SELECT name, type FROM sqlite_master ORDER BY type, name");

    explicit AppModel(Collaborators collaborators, QObject* parent = nullptr);
    ~AppModel() override;

    // ---- The window's parts: each view binds to the signals of the part it shows ----
    // Whether any operation is under way: each holds the busy state for as long as it runs.
    const BusyCounter& busy() const { return m_busy; }
    // The connection, its session and what it was opened from.
    const OpenConnection& connection() const { return m_connection; }
    // What the Data view shows of the selected table and how; the table controls edit its filter fields
    // directly, and Apply (applyFilter) reads the page under them.
    BrowsedTable& browsedTable() { return m_browsed; }
    const BrowsedTable& browsedTable() const { return m_browsed; }
    // The edits, inserts and deletes waiting for Apply, and their preview.
    const StagedChanges& stagedChanges() const { return m_staged; }
    // The run of free SQL, its results and history.
    const QueryRun& queryRun() const { return m_sql.queryRun(); }
    // What completion offers in the SQL editor on the open connection.
    const SqlCompletion& sqlCompletion() const { return m_sqlCompletion; }
    // The SQL workspace's tabs and their texts; the editor types into the current one. Opening, closing
    // and switching tabs go through the model (addQueryTab...), which hands the results over.
    QueryTabs& queryTabs() { return m_queryTabs; }
    const QueryTabs& queryTabs() const { return m_queryTabs; }
    // Following keys: where the grid was, and the rows that refer to the selected one.
    const KeyTrail& keyTrail() const { return m_keyTrail; }
    // The saved connections and the store behind them; a view prepares a file's profile and drops the
    // offer to save without a password there directly.
    SavedConnections& savedConnections() { return m_savedConnections; }
    const SavedConnections& savedConnections() const { return m_savedConnections; }

    // The schemas and tables the sidebar lists, and its filter; the filter field edits it directly.
    Catalog& catalog() { return m_catalog; }
    const Catalog& catalog() const { return m_catalog; }

    Screen screen() const { return m_screen; }
    // The result on screen and the SQL status line, for the views that show them.
    const ShownResult& shownResult() const { return m_shown; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& infoMessage() const { return m_infoMessage; }
    WorkspaceMode workspaceMode() const { return m_workspaceMode; }
    const QString& sqlStatusMessage() const { return m_shown.statusMessage(); }

    void setWorkspaceMode(WorkspaceMode mode);
    // The workspace switches of the toolbar and the header. The SQL one starts from a clean slate (no
    // selected cell, status line or result), synchronously; the table one reloads the selected table.
    void showSQLWorkspace();
    QCoro::Task<Outcome> showTableWorkspace();
    // The alerts clear these when they close.
    void setErrorMessage(const std::optional<QString>& message);
    void setInfoMessage(const std::optional<QString>& message);

    // Opens an SQLite file by path into a new session. Every open returns what it came to.
    QCoro::Task<Outcome> openSQLite(QString path);
    // Clears the table view: selection, columns, result, paging, sort, filter and pending changes.
    void resetTableSelection();

    // Makes drivers for side connections of another kind than the window's (a file compared with a server).
    const std::shared_ptr<const DatabaseDriverProviding>& driverProvider() const
    {
        return m_collaborators.driverProvider;
    }
    const std::shared_ptr<AppPreferences>& preferences() const { return m_preferences; }
    const std::shared_ptr<WindowState>& windowState() const { return m_windowState; }

    // ---- Table browsing ----
    // Asks the table controls to focus the filter field, when there is one to focus.
    void requestFilterFocus();

    // Names the open connection for the window's stored selection; the user is not part of it.
    std::optional<QString> currentConnectionKey() const;

    // Browsing (tablebrowsing.cpp) and paging: counted once, estimated first, read by key
    // (tablepaging.cpp).
    QCoro::Task<Outcome> select(TableInfo table) override;
    QCoro::Task<Outcome> selectSchema(SchemaInfo schema) override;
    QCoro::Task<Outcome> refresh() override;
    bool canRefresh() const override;
    QCoro::Task<Outcome> loadRows();
    QCoro::Task<Outcome> nextPage() override;
    QCoro::Task<Outcome> previousPage() override;
    QCoro::Task<Outcome> goToPage(qint64 page) override;
    QCoro::Task<Outcome> lastPage() override;
    bool canGoForward() const override;
    QCoro::Task<Outcome> toggleSort(QString column) override;
    QCoro::Task<Outcome> applyFilter() override;
    QCoro::Task<Outcome> clearFilter() override;
    bool canFocusTableFilter() const override;
    QCoro::Task<Outcome> countRows(std::optional<TableInfo> table = std::nullopt) override;
    void cancelRowCount() override;
    // The kept count no longer holds (rows changed); the next page load counts again.
    void markRowCountStale();
    // Whether every page of the grid's order is read by key: once a table of more than
    // `pagesWorthIndexing` pages is counted, one pass over the keys on the count connection finds where
    // each page ends, and from then on a page anywhere costs what the first does.
    bool arePagesIndexed() const;
    static constexpr qint64 pagesWorthIndexing = 20;

    // ---- Staged editing ----
    std::optional<QString> tableReadOnlyReason() const override;
    // The reasons a connection locks every table: a file that can only be read, and safe mode.
    static inline const QString readOnlyFileReason = QStringLiteral("Read-only file");
    static inline const QString readOnlyConnectionReason = QStringLiteral("Read-only connection (safe mode)");
    // The reasons the server locks every table for this login: a standby, and a server set to read-only.
    static inline const QString readOnlyStandbyReason = QStringLiteral("Read-only server (a standby)");
    static inline const QString readOnlyServerReason =
        QStringLiteral("Read-only server (writes are turned off)");
    // The server's reason, if any, on the open connection.
    std::optional<QString> serverReadOnlyReason() const;
    bool canApplyPendingChanges() const;
    // Whether an edit, insert or delete is taken now: a table is open, its columns and first page are on
    // screen, it can be edited, and any staged changes belong to it.
    bool acceptsEdits() const;
    // Why an edit, insert or delete is not taken now, as the staging calls return it: the table's
    // read-only reason, or an empty sentence while no table's first page is on screen or the staged
    // changes belong to another table. Absent when one is taken.
    std::optional<Outcome> refusedEdit() const;

    // Each staging call is done when the change joined the list (changes made while an apply runs join
    // it too, for the next apply), or failed with why it was refused: the table is read-only, the row's
    // key is NULL, the column is generated, or the text isn't a value of the column's type. The error
    // line shows the sentence of a refusal of this row or value.
    Outcome stageEdit(const ResultRow& row, const ColumnInfo& column, const QString& text) override;
    // Stages a value as it is, with no text to read: "Set to NULL", "Set to empty text" and a value
    // loaded from a file. NULL on a column that is not nullable is refused as a value it cannot take.
    Outcome stageValue(const ResultRow& row, const ColumnInfo& column, const DBValue& value) override;
    // Typed texts by column name; empty or missing texts leave the column to its default. The columns in
    // `nullColumns` are set to NULL whatever their text (typed text is always text).
    Outcome stageInsert(const QHash<QString, QString>& values,
                        const QSet<QString>& nullColumns = {}) override;
    Outcome stageDelete(const ResultRow& row) override;
    // Takes the staged changes with these ids off the list (a new row removed before it is applied).
    // Refused, with why in the error line, while an apply runs, which may already be writing them; ids
    // not on the list are nothing to do.
    Outcome unstageChanges(const QSet<QUuid>& ids) override;
    // Drops every pending change and its preview; always done.
    Outcome discardPendingChanges() override;
    // Done when the changes were committed (or there were none to apply); failed, with why, when they
    // stay staged. Refused while the user's own transaction is open in the SQL workspace.
    QCoro::Task<Outcome> applyPendingChanges() override;
    void showPendingSQL() override;
    static inline const QString applyInTransactionRefusal =
        QStringLiteral("A transaction is open in the SQL workspace. Commit or roll it back before applying "
                       "the staged changes, which are committed on their own.");

    // Typed text to a value for the column's declared type (never NULL: the text NULL is text); throws
    // DataEditingError::invalidValue. `shown`
    // is the value the cell holds, if any: its own display text gives it back unchanged, and text that
    // reads as its kind (an integer in a column without a declared type) keeps that kind.
    static DBValue parsedValue(const QString& text, const ColumnInfo& column,
                               const std::optional<DBValue>& shown = std::nullopt);

    // ---- Free SQL: the SQL workspace's runs (SqlWorkspace) ----
    SqlWorkspace& sqlWorkspace() { return m_sql; }
    // The saved queries of the window's connection and those for every connection.
    SavedQueryLibrary& savedQueries() { return m_savedQueries; }
    const SqlWorkspace& sqlWorkspace() const { return m_sql; }
    // Leaves the disconnected state by reopening the last connection.
    QCoro::Task<Outcome> reconnect();

    // ---- Query tabs (querytabbing.cpp): each with its own text and results ----
    // Tabs are opened, closed and switched only while no statement runs: a run's results belong to the
    // tab it started from.
    bool canChangeQueryTabs() const;
    // Opens a tab after the others and shows it; a blank title names it "Query N".
    void addQueryTab(const QString& title = {}, const QString& text = {});
    // Closes a tab and its text; the last tab stays.
    void closeQueryTab(qsizetype index);
    // Shows the tab's text and the results its last run left.
    void selectQueryTab(qsizetype index);

    // ---- Closing the window or its connection (closing.cpp) ----
    // What closing the window now would throw away, and so must be asked about first.
    enum class CloseConcern { none, stagedChanges, applyRunning, statementRunning, openTransaction };
    CloseConcern closeConcern() const;
    // Commits or rolls back the user's open transaction before the window or connection goes; true when
    // none is left open (a failed commit stays, with its error shown).
    QCoro::Task<bool> endTransactionBeforeClosing(bool commit);
    // Applies the staged changes before the window closes; true when none are left.
    QCoro::Task<bool> applyBeforeClosing();
    // Waits at most `limit` for the running apply to end: whether it committed its changes, or nothing
    // when it still runs.
    QCoro::Task<std::optional<bool>> waitForApply(std::chrono::milliseconds limit);
    // Stops whatever the session runs (an apply is rolled back on the server) and lets the session go.
    void stopForClosing();
    // Closes the connection and goes back to the start screen, so another can be opened in this window.
    // Staged changes and a running statement go with it: ask first (closeConcern).
    void closeConnection();

    // ---- Cell selection ----
    // The selected cell the inspector shows, and the values read whole for it, the copies and the exports.
    CellSelecting& cellSelection() { return m_cells; }
    const CellSelecting& cellSelection() const { return m_cells; }
    // Selects the clicked cell of a row (a row without a value under the column gives NULL); in the table
    // workspace the inspector then lists the rows that refer to it.
    void selectCell(const ResultRow& row, const ColumnInfo& column);

Q_SIGNALS:
    void screenChanged();
    void errorMessageChanged();
    void infoMessageChanged();
    void workspaceModeChanged();
    // A count of the grid's rows ended, whatever its outcome.
    void rowCountSettled();

private:
    // Assigns and notifies only when the value really changed.
    template <typename T>
    void assign(T& field, T value, void (AppModel::*changed)())
    {
        assignNotifying(*this, field, std::move(value), changed);
    }

    // What one open needs; the kinds of open differ only in how they fill it.
    struct OpenRequest {
        ConnectionConfig config;
        QString connectionName;
        QString databasePath;
        // The saved profile it came from, if any.
        std::optional<ConnectionProfile> profile;
        // The file's access grant, taken over by the window when the open succeeds.
        std::optional<FileAccessGrant> grant;
        // Shown instead of the driver's text when the file cannot even be opened.
        std::optional<QString> unopenedMessage;
        // Reconnecting: the staged changes, the SQL text and the workspace mode stay.
        bool keepWorkspace = false;
    };
    // The one open sequence: closes the current session without waiting for it, connects a driver from
    // the provider, lists schemas and tables, takes the session over and restores the window's stored
    // selection. True when the connection opened.
    QCoro::Task<Outcome> openConnection(OpenRequest request);
    // The message of an open that failed with `failure`; `connected`: the driver had connected.
    QString openFailureMessage(const OpenRequest& request, const std::exception_ptr& failure,
                               bool connected) const;
    OpenRequest sqliteFileRequest(const QString& path) const;
    OpenRequest serverFormRequest(DatabaseKind kind) const;
    // Lets the current session go: what it runs is stopped and nothing waits for it.
    void disconnectCurrentSession();
    // The SQL text a fresh connection starts with.
    QString defaultSQLText(DatabaseKind kind, const ConnectionSession& session,
                           const QString& database) const;
    // Keeps the tabs of the connection that is closing, then shows those kept for `connectionKey` (one
    // tab of `defaultText` when none were), with no results.
    void loadQueryTabs(const QString& connectionKey, const QString& defaultText);
    // The result on screen goes with the current tab, and comes back when it is shown again.
    void keepResultsInCurrentTab();
    void showCurrentTabResults();
    // How long a page load, a count or a catalog read may wait for the database before the window gives
    // up on the session and offers Reconnect: read at each wait, so a changed preference holds at once.
    std::chrono::milliseconds readBound() const;
    // A page, count or catalog read with the window's bound; past it throws serverNotAnswering.
    template <typename T>
    QCoro::Task<T> bounded(QCoro::Task<T> task) const
    {
        const std::chrono::milliseconds limit = readBound();
        return boundedWait(std::move(task), limit,
                           DatabaseError::serverNotAnswering(
                               std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    // Shows a failed operation's error; a lost or silent connection puts the window in the disconnected
    // state, where Reconnect is offered.
    Outcome reportFailure(const std::exception_ptr& error);
    // While the connection is lost, tells the user to reconnect first and returns that refusal: nothing
    // goes to the abandoned session.
    std::optional<Outcome> refusedWhileDisconnected();
    // Tells the user why an operation did not go ahead, and returns that refusal to its caller.
    template <typename Error>
    Outcome refuse(const Error& refusal)
    {
        setErrorMessage(refusal.description());
        return Outcome::failedWith(std::make_exception_ptr(refusal), refusal.description());
    }
    void enterDisconnected();
    void setTableLoading(bool loading);
    void resetTableSelection(bool keepStaged);
    // The schema whose tables a run lists afresh after it changed something.
    QString runSchema() const;
    // What the SQL workspace's runs do to the rest of the window.
    SqlWorkspace::Window sqlWindow();
    // After a statement changed the schema: the schemas and tables, completion, the structure and the
    // open table's columns are read again.
    QCoro::Task<> rereadSchema();
    void applyIdleTransactionLimit();
    // Reopens the connection that was current, by the rules of the reconnect.
    QCoro::Task<Outcome> reopenLastConnection(bool keepWorkspace);
    // The last step of every successful open: reselects the window's stored schema and table.
    QCoro::Task<> restoreWorkspaceSelection();
    QCoro::Task<> refreshMutationPreview();
    // The original key of a loaded row: each primary-key column's value, NULL where the row has none.
    ValueMap originalKey(const ResultRow& row) const;
    // Takes the changes a committed batch carried off the list; the ones staged meanwhile stay, with their
    // preview made afresh.
    void dropAppliedChanges(const QSet<QUuid>& applied);

    Collaborators m_collaborators;

    Screen m_screen = Screen::welcome;
    Catalog m_catalog;
    ShownResult m_shown;
    BusyCounter m_busy;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_infoMessage;
    WorkspaceMode m_workspaceMode = WorkspaceMode::table;
    QueryTabs m_queryTabs;
    OpenConnection m_connection;

    std::shared_ptr<AppPreferences> m_preferences;
    std::shared_ptr<WindowState> m_windowState;

    BrowsedTable m_browsed;
    // Paging: the order pages are read in, how they are read, and the kept count.
    PageOrder pageOrder() const;
    // Failed when the count it ran failed; a stopped or overtaken count is done.
    QCoro::Task<Outcome> countShownRows(std::shared_ptr<ConnectionSession> session, CountKey key);
    // Runs the count of `key` unless it is kept, or waits for the one under way.
    QCoro::Task<Outcome> settleRowCount(std::shared_ptr<ConnectionSession> session, CountKey key);
    PageNavigator m_navigator;
    // Starts the pass that finds every page's end, when it is worth it and not done or under way.
    void indexPages();
    void stopIndexingPages();
    QCoro::Task<> findPageEnds(std::shared_ptr<ConnectionSession> session, PageNavigator::Context context,
                               quint64 ticket);
    // The pass under way: its count-connection ticket, what it is for, and whose connection it runs on.
    struct PageEndsPass {
        quint64 ticket = 0;
        PageNavigator::Context context;
        std::weak_ptr<ConnectionSession> session;
    };
    std::optional<PageEndsPass> m_pageEndsPass;
    RowCounter m_rowCounter;

    StagedChanges m_staged;

    CellSelecting::Window cellWindow();
    CellSelecting m_cells{m_connection, m_browsed, m_shown, m_busy, cellWindow()};

    SqlWorkspace m_sql;
    SavedQueryLibrary m_savedQueries{m_collaborators.savedQueryStore};
    SqlCompletion m_sqlCompletion{m_connection};

    // ---- Server connections: the server form and opening a server (serverconnections.cpp) ----------
public:
    static inline const QString defaultPostgreSQLText =
        QStringLiteral("SELECT table_schema, table_name, table_type FROM information_schema.tables "
                       "WHERE table_schema = 'public' ORDER BY table_type, table_name");

    // The start screen's two server forms; the form view edits them directly.
    ServerForm& serverForm() { return m_serverForm; }
    const ServerForm& serverForm() const { return m_serverForm; }

    // Open the server of the form's fields in a new session; failures land in errorMessage.
    QCoro::Task<Outcome> openMySQL();
    QCoro::Task<Outcome> openPostgreSQL();

    // Fills the form of the URL's kind from a connection URL (and shows that form): host, port, database,
    // user, TLS, and the password into the password field. False, with the reason in errorMessage, when
    // the text is not such a URL; the form is then left as it was.
    bool applyConnectionURL(const QString& text);

private:
    // `readOnly`: safe mode, for a saved connection marked so.
    QCoro::Task<Outcome> openServer(DatabaseKind kind, bool readOnly = false);

    ServerForm m_serverForm;
    // ---- end of server connections --------------------------------------------------------------------
    // ==== Saved profiles (savedprofiles.cpp) ====
public:
    // Saves the profile; with replacePassword, also stores `password` (or removes the stored one when it
    // is absent or empty), and puts the old one back if the profiles file cannot be written.
    // An SQLite file's profile has no password and never reaches the secret store.
    //
    // When the secret store fails, nothing is saved and passwordlessSaveOffer() holds the profile until
    // the user answers: saveProfileWithoutPassword() then saves it with no password stored, and the
    // saved connections' dropPasswordlessSaveOffer() forgets it.
    // With replaceSSHSecret the same for the SSH password or key passphrase, kept under the profile's
    // sshSecretID() (removed when the profile's tunnel signs in without one).
    //
    // Each of these three returns what it came to, and tells it too: what it did in infoMessage, why not in
    // errorMessage.
    QCoro::Task<Outcome> saveProfile(ConnectionProfile profile, std::optional<QString> password,
                                     bool replacePassword, std::optional<QString> sshSecret = std::nullopt,
                                     bool replaceSSHSecret = false);
    void saveProfileWithoutPassword();
    QCoro::Task<Outcome> deleteProfile(ConnectionProfile profile);
    // Saves a copy named with " Copy" under a new id, with its own copy of the password.
    QCoro::Task<Outcome> duplicateProfile(ConnectionProfile profile);
    // Opens the profile's connection in this window.
    QCoro::Task<Outcome> connectProfile(ConnectionProfile profile);
    // Connects to the profile's database with a driver of its own and disconnects again; the window's
    // connection is left alone. Failed when it could not connect.
    QCoro::Task<Outcome> testProfile(ConnectionProfile profile);
    // Opens a file chosen in the file picker; the file becomes, or refreshes, a saved connection.
    QCoro::Task<Outcome> openSQLiteFile(QString path);
    // Writes the sample database (three projects) and opens it by path, without saving a profile.
    QCoro::Task<Outcome> createSampleDatabase();
    // Where the sample database is written: "Tabulon-Sample.sqlite" in the user's private temporary
    // folder; nothing when there is none.
    static std::optional<QString> sampleDatabasePath();

Q_SIGNALS:
    // A profile saved without its password, as the user agreed.
    void savedWithoutPassword(QUuid profileID);

private:
    // Reads the saved profiles; a failure is told in errorMessage and the window goes on without them.
    void loadSavedConnections();
    // Tells what the profiles store had to say on its own (an unreadable file it kept aside).
    void tellStoreNote();
    // Tells the user what a saved-connection action did, or why it failed, and returns that.
    QCoro::Task<Outcome> tellOutcome(QCoro::Task<QString> action);
    // Opens a saved profile; reconnecting keeps the workspace.
    QCoro::Task<Outcome> openProfile(ConnectionProfile profile, bool keepWorkspace);
    QCoro::Task<Outcome> openSavedSQLite(ConnectionProfile profile, bool keepWorkspace);

    SavedConnections m_savedConnections;
    // ==== End of saved profiles ====

public:
    // ==== Applies whose outcome is unknown (commitoutcome.cpp) ====
    // The apply whose COMMIT went unanswered, until a connection to the same database tells whether it
    // was saved: Reconnect and the next Apply ask first.
    const std::optional<UncertainCommit>& uncertainCommit() const { return m_uncertainCommit; }

private:
    // Keeps what the apply sent when `failure` says its outcome is unknown, and leaves the connection for
    // Reconnect.
    void noteUncertainCommit(const std::exception_ptr& failure, const QList<PendingChange>& applied,
                             const TableRef& table, const QList<ColumnInfo>& columns);
    // Asks the open connection, when it reaches the same database, and tells the user: saved changes
    // leave the staged list, unsaved ones stay. Done when an apply may go ahead now; failed when it could
    // not ask (no connection, or the check failed: the question stays open) or the answer is unknown (the
    // user is told to look first).
    QCoro::Task<Outcome> settleUncertainCommit();

    std::optional<UncertainCommit> m_uncertainCommit;
    std::optional<ConnectionConfig> m_uncertainCommitConnection;
    // ==== End of applies whose outcome is unknown ====
    // ==== SSH host keys (sshhostkeys.cpp) ====
public:
    // An SSH host whose key is in no known-hosts file, met while opening a connection through it.
    struct SSHHostKeyQuestion {
        QString host;
        qint64 port = 0;
        QString fingerprint;
        friend bool operator==(const SSHHostKeyQuestion&, const SSHHostKeyQuestion&) = default;
    };
    // Asked until the user answers; the window shows it with the key's fingerprint.
    const std::optional<SSHHostKeyQuestion>& sshHostKeyQuestion() const { return m_sshHostKeyQuestion; }
    // Opens the connection again, trusting exactly that key: the tunnel stores it in known_hosts when the
    // host still presents it, and refuses the connection otherwise.
    QCoro::Task<Outcome> acceptSSHHostKey();
    // Forgets the question; nothing is stored.
    void declineSSHHostKey();
Q_SIGNALS:
    void sshHostKeyQuestionChanged();

private:
    // Turns an unknown host key into the question, taking `request` over as the open to repeat; false for
    // any other failure, leaving `request` as it was.
    bool askAboutSSHHostKey(const std::exception_ptr& failure, OpenRequest& request);

    std::optional<SSHHostKeyQuestion> m_sshHostKeyQuestion;
    std::optional<OpenRequest> m_sshHostKeyOpen; // the open to repeat once the key is accepted
    // ==== End of SSH host keys ====
    // ==== Export and import ====
public:
    // The running transfer and its progress.
    DataTransfer& dataTransfer() { return m_dataTransfer; }
    const DataTransfer& dataTransfer() const { return m_dataTransfer; }
    // What may be exported or imported now, and the File menu's export and import.
    TransferActions& transferActions() { return m_transferActions; }
    const TransferActions& transferActions() const { return m_transferActions; }

private:
    TransferActions::Window transferWindow();

    DataTransfer m_dataTransfer;
    TransferActions m_transferActions{m_connection, m_browsed,      m_staged,        m_sql.queryRun(),
                                      m_shown,      m_dataTransfer, transferWindow()};
    // ==== End of export and import ====
    // ==== Structure and following keys (structurebrowsing.cpp) ====
public:
    // The selected table's structure, read in the background after each choice of a table (so the grid
    // knows its keys) and shown by the Structure workspace.
    const StructureBrowser& structureBrowser() const { return m_structureBrowser; }
    // Shows the Structure workspace of the selected table; nothing without a table.
    QCoro::Task<Outcome> showStructureWorkspace();
    // Reads the selected table's structure again.
    QCoro::Task<Outcome> reloadStructure();

    // Following keys (the KeyTrail part holds where the grid was).
    using BrowsePosition = KeyTrail::BrowsePosition;
    using GridFocus = KeyTrail::GridFocus;
    using ReferencingRows = KeyTrail::ReferencingRows;

    // The reference of the selected table that holds `column`, if any.
    std::optional<TableStructure::ForeignKey> referenceAt(const QString& column) const;
    // Whether "Go to Referenced Row" can take the row's value under `column` to its row: the column is in
    // a reference, the row holds exact key values (no NULL), and no staged change would be left behind.
    bool canFollowReference(const ResultRow& row, const QString& column) const;
    // Opens the referenced table filtered to the row's key (the row gets the cursor), remembering where the
    // grid was for goBack(). `cellRow` is the row's place in its page.
    QCoro::Task<Outcome> followReference(ResultRow row, QString column, qsizetype cellRow = -1);
    bool canGoBack() const;
    // Returns to where the grid was before the last key was followed.
    QCoro::Task<Outcome> goBack();
    // Following a key, going back and opening the referring rows return what opening the table came to;
    // one that can't go ahead now (its action is off) is nothing to do.

    // Looks up the rows referring to `row` (the inspector's list), counting them on the session's worker.
    QCoro::Task<> inspectReferencingRows(ResultRow row);
    // Opens the referencing table of entry `index` filtered to the selected row's key.
    QCoro::Task<Outcome> openReferencingRows(qsizetype index);

private:
    // select() with a position to restore instead of the first page of the bare table.
    QCoro::Task<Outcome> selectTable(TableInfo table, std::optional<BrowsePosition> at);
    BrowsePosition currentPosition(const std::optional<ResultRow>& row, qsizetype cellRow) const;
    // Opens `table` at the rows holding `key`, remembering where the grid was: a one-column key whose
    // value has exact text as the filter (seen and changed like any), any other as the key filter.
    QCoro::Task<Outcome> openFiltered(TableInfo table, KeyMatch key, std::optional<ResultRow> from,
                                      qsizetype fromRow, bool focusKeyRow);
    void loadStructureInBackground();
    void forgetStructure();
    // The grid row whose columns hold exactly `values`; -1 when none.
    qsizetype rowHolding(const QStringList& columns, const QList<DBValue>& values) const;

    StructureBrowser m_structureBrowser;
    KeyTrail m_keyTrail;
    // ==== End of structure and following keys ====
};

} // namespace Tabulon
