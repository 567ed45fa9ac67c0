/*
 * Turns a list of connection profiles into indented JSON text and back. encode() builds one object
 * per profile with profileToJson(); decode() checks the outer shape and passes each object to
 * profileFromJson(), which reads it through an EntryReader. Both directions share the key
 * constants, so a new profile field needs a key, a read and a write to survive the round trip. The
 * first problem found throws a ConnectionProfileFileError, so a caller gets the whole list or none
 * of it. Keys the reader does not ask for are ignored.
 */
#include "persistence/connectionprofilefile.h"

#include "persistence/connectionprofilefileerror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace Tabulon::ConnectionProfileFile {

namespace {

// These strings are the file format. After a change to one, entries already written lose that
// field on loading, or are refused when the key is id, name or kind.
const QString idKey = QStringLiteral("id");
const QString nameKey = QStringLiteral("name");
const QString kindKey = QStringLiteral("kind");
const QString filePathKey = QStringLiteral("filePath");
// The key files have always used for the file token; kept so that every file written before still loads.
const QString sqliteFileTokenKey = QStringLiteral("sqliteBookmark");
const QString hostKey = QStringLiteral("host");
const QString portKey = QStringLiteral("port");
const QString databaseKey = QStringLiteral("database");
const QString userKey = QStringLiteral("user");
const QString tlsModeKey = QStringLiteral("tlsMode");
const QString tlsCAFileKey = QStringLiteral("tlsCAFile");
const QString tlsCertificateFileKey = QStringLiteral("tlsCertificateFile");
const QString tlsKeyFileKey = QStringLiteral("tlsKeyFile");
const QString sshHostKey = QStringLiteral("sshHost");
const QString sshPortKey = QStringLiteral("sshPort");
const QString sshUserKey = QStringLiteral("sshUser");
const QString sshAuthKey = QStringLiteral("sshAuth");
const QString sshKeyFileKey = QStringLiteral("sshKeyFile");
const QString readOnlyKey = QStringLiteral("readOnly");
const QString targetSessionKey = QStringLiteral("targetSession");
const QString colorKey = QStringLiteral("color");
const QString connectTimeoutKey = QStringLiteral("connectTimeout");
const QString passwordCommandKey = QStringLiteral("passwordCommand");
const QString serviceKey = QStringLiteral("service");
const QString libpqOptionsKey = QStringLiteral("libpqOptions");
const QString gssEncModeKey = QStringLiteral("gssEncMode");
const QString kerberosServiceNameKey = QStringLiteral("krbServiceName");
const QString readOptionFilesKey = QStringLiteral("readOptionFiles");
const QString optionFileKey = QStringLiteral("optionFile");
// A constant called sqlModeKey would hide the function of that name, which profileToJson() calls.
const QString sqlModeKeyName = QStringLiteral("sqlMode");
const QString productionKey = QStringLiteral("production");

// Reads one entry; `position` (1-based) only names the entry in messages.
class EntryReader {
public:
    EntryReader(const QJsonObject& object, qsizetype position)
        : m_object(object)
        , m_position(position)
    {}

    // A missing key and a wrong type give different messages. Null counts as a wrong type here,
    // while the optional readers take it as absent. An empty text passes.
    QString requiredString(const QString& key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined())
            fail(QStringLiteral("has no \"%1\"").arg(key));
        if (!value.isString())
            fail(QStringLiteral("has a \"%1\" that is not text").arg(key));
        return value.toString();
    }

    // An empty text stays a present value, so a host of "" and no host at all remain different
    // after loading.
    std::optional<QString> optionalString(const QString& key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString())
            fail(QStringLiteral("has a \"%1\" that is not text").arg(key));
        return value.toString();
    }

    std::optional<qint64> optionalInteger(const QString& key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        // toInteger() falls back to its argument for anything but a whole number in the 64-bit range, so
        // two different fallbacks agree only on a real integer.
        const qint64 integer = value.toInteger(0);
        // 5432 comes back as 5432 from both calls and passes; 1.5 gives 0 and then 1, so it is
        // refused. isDouble() holds for whole numbers too, as JSON has a single number type.
        if (!value.isDouble() || integer != value.toInteger(1))
            fail(QStringLiteral("has a \"%1\" that is not a whole number").arg(key));
        return integer;
    }

    std::optional<bool> optionalBool(const QString& key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        // Nothing is converted: the number 1 and the text "true" are both refused.
        if (!value.isBool())
            fail(QStringLiteral("has a \"%1\" that is not true or false").arg(key));
        return value.toBool();
    }

    std::optional<QByteArray> optionalBase64(const QString& key) const
    {
        const std::optional<QString> text = optionalString(key);
        if (!text)
            return std::nullopt;
        // Without the abort option the decoder would skip invalid characters and return other
        // bytes than the ones stored, with no error to notice.
        QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            text->toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        // toLatin1() turns characters beyond Latin-1 into '?', which the decoder refuses.
        if (!decoded)
            fail(QStringLiteral("has a \"%1\" that is not Base64 text").arg(key));
        return *decoded;
    }

    // Callers dereference an optional right after the check that calls this, so it must never
    // return. A message reads like: entry 3 has no "kind".
    [[noreturn]] void fail(const QString& what) const
    {
        throw ConnectionProfileFileError::invalidContent(
            QStringLiteral("entry %1 %2").arg(m_position).arg(what));
    }

private:
    // A reference, not a copy: the object must outlive the reader. In decode() the temporary made
    // by entry.toObject() lives until profileFromJson() has returned.
    const QJsonObject& m_object;
    qsizetype m_position;
};

// The comparison is exact, so "Prefer" with a capital is refused.
bool isGSSEncMode(const QString& mode)
{
    return mode == QLatin1String("disable") || mode == QLatin1String("prefer") ||
           mode == QLatin1String("require");
}

// Stops at the first bad value, so an entry with two mistakes reports the one read earlier. Only
// id, name and kind are required. Fields that do not suit the kind are read and checked all the
// same: a bad gssEncMode fails an SQLite entry too.
ConnectionProfile profileFromJson(const QJsonObject& object, qsizetype position)
{
    const EntryReader reader(object, position);
    ConnectionProfile profile;

    // The canonical 36-character form in either letter case; QUuid alone would also take braces, and it
    // cannot tell the nil UUID from text that is no UUID at all.
    static const QRegularExpression uuidPattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    const QString idText = reader.requiredString(idKey);
    if (!uuidPattern.match(idText).hasMatch())
        reader.fail(QStringLiteral("has an \"id\" that is not a UUID"));
    // The pattern has settled the form, so a null id here can only be the nil UUID written out,
    // which is accepted.
    profile.id = QUuid::fromString(idText);

    profile.name = reader.requiredString(nameKey);

    const std::optional<DatabaseKind> kind = databaseKindFromName(reader.requiredString(kindKey));
    if (!kind)
        reader.fail(QStringLiteral("has a \"kind\" that is not SQLite, MySQL or PostgreSQL"));
    profile.kind = *kind;

    profile.filePath = reader.optionalString(filePathKey);
    profile.sqliteFileToken = reader.optionalBase64(sqliteFileTokenKey);
    profile.host = reader.optionalString(hostKey);
    profile.port = reader.optionalInteger(portKey);
    profile.database = reader.optionalString(databaseKey);
    profile.user = reader.optionalString(userKey);

    // Every key below came later: a file without them loads as before.
    const std::optional<QString> tlsMode = reader.optionalString(tlsModeKey);
    const std::optional<QString> caFile = reader.optionalString(tlsCAFileKey);
    const std::optional<QString> certificateFile = reader.optionalString(tlsCertificateFileKey);
    const std::optional<QString> keyFile = reader.optionalString(tlsKeyFileKey);
    // One of the four keys is enough to create the settings; with none of them tls stays absent,
    // which compares as different from settings at their defaults. An entry with only a CA file
    // keeps the mode TLSSettings starts with.
    if (tlsMode || caFile || certificateFile || keyFile) {
        TLSSettings tls;
        if (tlsMode) {
            const std::optional<TLSMode> mode = tlsModeFromName(*tlsMode);
            if (!mode)
                reader.fail(QStringLiteral("has a \"tlsMode\" that is not a TLS mode"));
            tls.mode = *mode;
        }
        tls.caFile = caFile;
        tls.certificateFile = certificateFile;
        tls.keyFile = keyFile;
        profile.tls = tls;
    }
    // The host decides whether there is a tunnel: without it the other SSH keys are not looked at.
    // With it, a missing port becomes 22, SSH's standard port, and a missing user an empty text.
    if (const std::optional<QString> sshHost = reader.optionalString(sshHostKey)) {
        SSHTunnelSettings ssh;
        ssh.host = *sshHost;
        ssh.port = reader.optionalInteger(sshPortKey).value_or(22);
        ssh.user = reader.optionalString(sshUserKey).value_or(QString());
        if (const std::optional<QString> auth = reader.optionalString(sshAuthKey)) {
            const std::optional<SSHAuthMethod> method = sshAuthMethodFromName(*auth);
            if (!method)
                reader.fail(QStringLiteral("has an \"sshAuth\" that is not agent, key or password"));
            ssh.authMethod = *method;
        }
        ssh.keyFile = reader.optionalString(sshKeyFileKey);
        profile.ssh = ssh;
    }
    profile.readOnly = reader.optionalBool(readOnlyKey).value_or(false);
    // Files written before the choice existed have none: libpq's default.
    if (const std::optional<QString> target = reader.optionalString(targetSessionKey)) {
        const std::optional<TargetSession> session = targetSessionFromName(*target);
        if (!session)
            reader.fail(QStringLiteral("has a \"targetSession\" that is not one of libpq's targets"));
        profile.targetSession = *session;
    }
    profile.color = reader.optionalString(colorKey);
    profile.connectTimeoutSeconds = reader.optionalInteger(connectTimeoutKey);
    // Both ends are allowed: 1 and 3600 pass, 0 and 3601 fail. An absent time-out skips the check
    // and stays absent, leaving the usual wait to connectionConfig().
    if (profile.connectTimeoutSeconds &&
        (*profile.connectTimeoutSeconds < 1 || *profile.connectTimeoutSeconds > 3600))
        reader.fail(QStringLiteral("has a \"connectTimeout\" that is not from 1 to 3600 seconds"));
    profile.passwordCommand = reader.optionalString(passwordCommandKey);
    profile.service = reader.optionalString(serviceKey);
    profile.libpqOptions = reader.optionalString(libpqOptionsKey);
    profile.gssEncMode = reader.optionalString(gssEncModeKey);
    if (profile.gssEncMode && !isGSSEncMode(*profile.gssEncMode))
        reader.fail(QStringLiteral("has a \"gssEncMode\" that is not disable, prefer or require"));
    profile.kerberosServiceName = reader.optionalString(kerberosServiceNameKey);
    profile.readOptionFiles = reader.optionalBool(readOptionFilesKey).value_or(false);
    profile.optionFile = reader.optionalString(optionFileKey);
    // Files written before the SQL modes existed have none: the connection starts as it always did.
    if (const std::optional<QString> mode = reader.optionalString(sqlModeKeyName)) {
        const std::optional<SqlMode> sqlMode = sqlModeFromKey(*mode);
        if (!sqlMode)
            reader.fail(
                QStringLiteral("has an \"sqlMode\" that is not readOnly, autoCommit or manualCommit"));
        profile.sqlMode = *sqlMode;
    }
    // Absent and false load alike, which lets profileToJson() leave the key out when the flag is
    // off.
    profile.production = reader.optionalBool(productionKey).value_or(false);
    return profile;
}

// Writes values without checking them, so the profile must already hold what profileFromJson()
// accepts: a time-out of 1 to 3600 seconds, say, and an encryption mode that isGSSEncMode() knows.
// Otherwise the resulting text cannot be decoded.
QJsonObject profileToJson(const ConnectionProfile& profile)
{
    // QJsonObject keeps its keys sorted, which gives the file its sorted key order.
    QJsonObject object{
        {idKey, profile.idText()},
        {nameKey, profile.name},
        {kindKey, nameOf(profile.kind)},
    };
    // Presence is tested, not content: an empty text is written as "", which keeps it apart from
    // an absent one.
    if (profile.filePath)
        object.insert(filePathKey, *profile.filePath);
    // The token is raw bytes and JSON holds only text, hence Base64. Its alphabet is plain ASCII,
    // so the Latin-1 conversion loses nothing.
    if (profile.sqliteFileToken)
        object.insert(sqliteFileTokenKey, QString::fromLatin1(profile.sqliteFileToken->toBase64()));
    if (profile.host)
        object.insert(hostKey, *profile.host);
    if (profile.port)
        object.insert(portKey, QJsonValue(*profile.port));
    if (profile.database)
        object.insert(databaseKey, *profile.database);
    if (profile.user)
        object.insert(userKey, *profile.user);
    if (profile.tls) {
        // Written even for the default mode: settings without any file would otherwise leave no
        // key behind and load as absent.
        object.insert(tlsModeKey, nameOf(profile.tls->mode));
        if (profile.tls->caFile)
            object.insert(tlsCAFileKey, *profile.tls->caFile);
        if (profile.tls->certificateFile)
            object.insert(tlsCertificateFileKey, *profile.tls->certificateFile);
        if (profile.tls->keyFile)
            object.insert(tlsKeyFileKey, *profile.tls->keyFile);
    }
    if (profile.ssh) {
        // Written even when empty, since the presence of this key is what makes profileFromJson()
        // restore the SSH settings.
        object.insert(sshHostKey, profile.ssh->host);
        object.insert(sshPortKey, QJsonValue(profile.ssh->port));
        object.insert(sshUserKey, profile.ssh->user);
        object.insert(sshAuthKey, nameOf(profile.ssh->authMethod));
        if (profile.ssh->keyFile)
            object.insert(sshKeyFileKey, *profile.ssh->keyFile);
    }
    // Written only when on, so a file of profiles that never used it reads as before.
    if (profile.readOnly)
        object.insert(readOnlyKey, true);
    // The default is left out because a profile read without the key starts with it anyway.
    if (profile.targetSession != TargetSession::any)
        object.insert(targetSessionKey, nameOf(profile.targetSession));
    if (profile.color)
        object.insert(colorKey, *profile.color);
    // Each written only when set: an older Tabulon reads the rest of the entry as before.
    if (profile.connectTimeoutSeconds)
        object.insert(connectTimeoutKey, QJsonValue(*profile.connectTimeoutSeconds));
    // Captures the object by reference, so each call adds to the one being built; an absent value
    // adds no key.
    const auto text = [&](const QString& key, const std::optional<QString>& value) {
        if (value)
            object.insert(key, *value);
    };
    text(passwordCommandKey, profile.passwordCommand);
    text(serviceKey, profile.service);
    text(libpqOptionsKey, profile.libpqOptions);
    text(gssEncModeKey, profile.gssEncMode);
    text(kerberosServiceNameKey, profile.kerberosServiceName);
    if (profile.readOptionFiles)
        object.insert(readOptionFilesKey, true);
    // Independent of the switch above, so a profile with option files turned off still keeps the
    // path chosen for them.
    text(optionFileKey, profile.optionFile);
    if (profile.sqlMode)
        object.insert(sqlModeKeyName, sqlModeKey(*profile.sqlMode));
    if (profile.production)
        object.insert(productionKey, true);
    return object;
}

} // namespace

// Keeps the order of the list. An empty list becomes an empty JSON array, which decode() reads
// back as an empty list.
QByteArray encode(const QList<ConnectionProfile>& profiles)
{
    QJsonArray array;
    for (const ConnectionProfile& profile : profiles)
        array.append(profileToJson(profile));
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// Empty input is not valid JSON, so it throws notJSON and does not count as an empty list. Ids are
// not compared between entries: two entries with the same id both come back, in file order.
QList<ConnectionProfile> decode(const QByteArray& text)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw ConnectionProfileFileError::notJSON(
            QStringLiteral("%1 at character %2").arg(parseError.errorString()).arg(parseError.offset));
    }
    // Valid JSON of another shape, such as a single profile object outside a list, ends here.
    if (!document.isArray())
        throw ConnectionProfileFileError::invalidContent(QStringLiteral("the file does not hold a list"));

    const QJsonArray array = document.array();
    QList<ConnectionProfile> profiles;
    profiles.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index) {
        const QJsonValue entry = array.at(index);
        if (!entry.isObject()) {
            throw ConnectionProfileFileError::invalidContent(
                QStringLiteral("entry %1 is not an object").arg(index + 1));
        }
        // Messages count entries from 1, so a mistake at index 2 is reported as entry 3. An
        // exception from here discards the profiles read so far, as the list is local.
        profiles.append(profileFromJson(entry.toObject(), index + 1));
    }
    return profiles;
}

} // namespace Tabulon::ConnectionProfileFile
