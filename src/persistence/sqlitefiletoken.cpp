/*
 * Turns the path of a file into a compact JSON token and later finds that file again, even under
 * another name in its folder. Making a token records the identity that the system reports for the
 * file; resolving compares it first with the file now at the stored path, then with the other
 * files beside it. The access check is separate from the token: it opens the file for reading and
 * closes it again on return.
 */
#include "persistence/sqlitefiletoken.h"

#include "persistence/connectionprofilestoreerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <optional>

namespace Tabulon {

namespace {

const QString versionKey = QStringLiteral("version");
const QString pathKey = QStringLiteral("path");
const QString deviceKey = QStringLiteral("device");
const QString inodeKey = QStringLiteral("inode");
// Resolving accepts this number only, so raising it makes every token stored before unreadable.
constexpr int tokenVersion = 1;

// An inode number is unique only within one device, so two files are the same only when both
// numbers match.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the regular file at `path` (links followed), or nothing when there is none.
std::optional<FileIdentity> regularFileIdentity(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

// The numbers are kept as decimal text because a JSON number cannot carry the whole unsigned
// 64-bit range exactly. Empty text, "12x" or a number past 64 bits gives nothing.
std::optional<quint64> unsignedFromText(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const quint64 number = value.toString().toULongLong(&ok, 10);
    return ok ? std::optional(number) : std::nullopt;
}

// The file in `folder` that has `identity`, if any.
std::optional<QString> fileWithIdentity(const QString& folder, const FileIdentity& identity)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString candidate = dir.filePath(name);
        // The first match wins. Since links are followed, a link in this folder that leads to the
        // file matches too; an entry without an identity never does.
        if (regularFileIdentity(candidate) == identity)
            return candidate;
    }
    return std::nullopt;
}

} // namespace

QByteArray SQLiteFileToken::make(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const std::optional<FileIdentity> identity = regularFileIdentity(absolute);
    if (path.isEmpty() || !identity)
        throw ConnectionProfileStoreError::sqliteFileTokenCreationFailed();
    const QJsonObject token{
        {versionKey, tokenVersion},
        {pathKey, absolute},
        {deviceKey, QString::number(identity->device)},
        {inodeKey, QString::number(identity->inode)},
    };
    return QJsonDocument(token).toJson(QJsonDocument::Compact);
}

FileTokenResolution SQLiteFileToken::resolve(const QByteArray& token)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(token, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw ConnectionProfileStoreError::invalidSQLiteFileToken();
    const QJsonObject fields = document.object();
    const QString path = fields.value(pathKey).toString();
    const std::optional<quint64> device = unsignedFromText(fields.value(deviceKey));
    const std::optional<quint64> inode = unsignedFromText(fields.value(inodeKey));
    // A missing or non-numeric version reads as 0 and is refused here. A relative path is refused
    // because it would lead elsewhere whenever the working directory changed.
    if (fields.value(versionKey).toInt() != tokenVersion || path.isEmpty() || !QDir::isAbsolutePath(path) ||
        !device || !inode) {
        throw ConnectionProfileStoreError::invalidSQLiteFileToken();
    }

    const FileIdentity identity{*device, *inode};
    const std::optional<FileIdentity> atPath = regularFileIdentity(path);
    if (atPath == identity)
        return {path, false};
    // The search comes before settling for whatever is at the path: if a.db became b.db and a new
    // a.db was then created, the token follows the original to b.db.
    if (std::optional<QString> renamed = fileWithIdentity(QFileInfo(path).absolutePath(), identity))
        return {*renamed, true};
    // Another file has taken the path and the original is not in the folder, so the path is kept
    // and the token must be made again to record the new identity.
    if (atPath)
        return {path, true};
    throw ConnectionProfileStoreError::invalidSQLiteFileToken();
}

bool SQLiteFileToken::startAccess(const QString& path)
{
    // Checked before opening, since opening a FIFO for reading could block.
    if (!regularFileIdentity(path))
        return false;
    // ExistingOnly: checking access must never create the file. Reading is what every open needs; a file
    // that cannot be written opens read-only, and one that can is writable by the same open.
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::ExistingOnly);
}

void SQLiteFileToken::endAccess(const QString&)
{
    // Access was only checked, never held: there is nothing to release.
}

} // namespace Tabulon
