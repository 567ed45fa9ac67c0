#include "persistence/connectionprofile.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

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
    config.host = trimmed(host);
    config.port = port.value_or(usualPort(kind));
    config.database = trimmed(database);
    config.user = trimmed(user);
    if (password && !password->isEmpty())
        config.password = password; // as stored
    config.tls = tls.value_or(TLSSettings{});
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
    seed = qHashMulti(seed, profile.readOnly);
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
    std::stable_sort(profiles.begin(), profiles.end(),
                     [&collator](const ConnectionProfile& a, const ConnectionProfile& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return profiles;
}

} // namespace Tabulon
