#include "persistence/connectionprofile.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <vector>

namespace Tabulon {

namespace {

// An absent value hashes apart from every present one, so "no port" and "port 0" differ.
template <typename T>
size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace

ConnectionProfile ConnectionProfile::newProfile()
{
    ConnectionProfile profile;
    profile.id = QUuid::createUuid();
    return profile;
}

QString ConnectionProfile::idText() const
{
    return uuidText(id);
}

QUuid ConnectionProfile::sshSecretID() const
{
    return QUuid::createUuidV5(id, QStringLiteral("ssh"));
}

ConnectionConfig ConnectionProfile::connectionConfig(const std::optional<QString>& password,
                                                     const std::optional<QString>& sshSecret) const
{
    const auto trimmed = [](const std::optional<QString>& text) {
        return text ? std::optional(text->trimmed()) : std::nullopt;
    };
    ConnectionConfig config;
    config.id = id;
    config.name = name;
    config.kind = kind;
    config.filePath = filePath;
    config.readOnly = readOnly;
    if (kind == DatabaseKind::sqlite)
        return config;
    const auto filled = [](const std::optional<QString>& text) { return text && !text->trimmed().isEmpty(); };
    const bool fromService = leavesServerFieldsToFiles();
    const auto given = [&](const std::optional<QString>& text) {
        // What a service or an option file fills in is not passed over as an empty value.
        return fromService && !filled(text) ? std::nullopt : trimmed(text);
    };
    config.host = given(host);
    config.port = fromService ? port : std::optional(port.value_or(usualPort(kind)));
    config.database = given(database);
    config.user = given(user);
    if (password && !password->isEmpty())
        config.password = password; // as stored
    if (filled(passwordCommand))
        config.passwordCommand = passwordCommand->trimmed();
    if (connectTimeoutSeconds)
        config.connectTimeoutSeconds = *connectTimeoutSeconds;
    config.tls = tls.value_or(TLSSettings{});
    if (kind == DatabaseKind::postgresql) {
        config.targetSession = targetSession;
        const auto parameter = [&](const char* name, const std::optional<QString>& value) {
            if (filled(value))
                config.libpqParameters.append({QString::fromLatin1(name), value->trimmed()});
        };
        parameter("service", service);
        // libpq's options are a command line of their own: kept as written.
        if (libpqOptions && !libpqOptions->isEmpty())
            config.libpqParameters.append({QStringLiteral("options"), *libpqOptions});
        parameter("gssencmode", gssEncMode);
        parameter("krbsrvname", kerberosServiceName);
    }
    if (kind == DatabaseKind::mysql) {
        config.readOptionFiles = readOptionFiles;
        if (readOptionFiles && filled(optionFile))
            config.optionFile = optionFile->trimmed();
    }
    config.ssh = ssh;
    config.sshSecret = sshSecret;
    return config;
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

size_t qHash(const ConnectionProfile& profile, size_t seed)
{
    seed = qHashMulti(seed, profile.id, profile.name, int(profile.kind));
    seed = hashOptional(profile.filePath, seed);
    seed = hashOptional(profile.sqliteFileToken, seed);
    seed = hashOptional(profile.host, seed);
    seed = hashOptional(profile.port, seed);
    seed = hashOptional(profile.database, seed);
    seed = hashOptional(profile.user, seed);
    if (profile.tls) {
        seed = qHashMulti(seed, int(profile.tls->mode));
        seed = hashOptional(profile.tls->caFile, seed);
        seed = hashOptional(profile.tls->certificateFile, seed);
        seed = hashOptional(profile.tls->keyFile, seed);
    }
    if (profile.ssh) {
        seed = qHashMulti(seed, profile.ssh->host, profile.ssh->port, profile.ssh->user,
                          int(profile.ssh->authMethod));
        seed = hashOptional(profile.ssh->keyFile, seed);
    }
    seed = hashOptional(profile.connectTimeoutSeconds, seed);
    seed = hashOptional(profile.passwordCommand, seed);
    seed = hashOptional(profile.service, seed);
    seed = hashOptional(profile.libpqOptions, seed);
    seed = hashOptional(profile.gssEncMode, seed);
    seed = hashOptional(profile.kerberosServiceName, seed);
    seed = hashOptional(profile.optionFile, seed);
    seed = qHashMulti(seed, profile.readOnly, int(profile.targetSession), profile.readOptionFiles);
    return hashOptional(profile.color, seed);
}

QList<ConnectionProfile> sortedByName(QList<ConnectionProfile> profiles)
{
    // The C locale compares code points and ignores the numeric mode; a file browser in such a session
    // still orders names by their numbers, as the language-neutral rules of English do.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Each name's key is made once: comparing names directly redoes the collation's work at every one of
    // the sort's comparisons, which a list of many thousands feels.
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(size_t(profiles.size()));
    for (qsizetype index = 0; index < profiles.size(); ++index)
        keys.emplace_back(collator.sortKey(profiles.at(index).name), index);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    QList<ConnectionProfile> sorted;
    sorted.reserve(profiles.size());
    for (const auto& key : keys)
        sorted.append(std::move(profiles[key.second]));
    return sorted;
}

} // namespace Tabulon
