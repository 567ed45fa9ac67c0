#include "persistence/connectionprofilestore.h"

#include "persistence/connectionprofilefile.h"
#include "persistence/connectionprofilefileerror.h"
#include "persistence/connectionprofilestoreerror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace Tabulon {

ConnectionProfileStore::ConnectionProfileStore(std::optional<QString> filePath)
{
    if (!filePath)
        filePath = defaultFilePath();
    if (!filePath)
        throw ConnectionProfileStoreError::applicationSupportUnavailable();
    m_filePath = std::move(*filePath);
}

ConnectionProfileStore ConnectionProfileStore::inFolder(const QString& folder)
{
    return ConnectionProfileStore(QDir(folder).filePath(fileName));
}

std::optional<QString> ConnectionProfileStore::defaultFilePath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    return QDir(data).filePath(folderName + QLatin1Char('/') + fileName);
}

QList<ConnectionProfile> ConnectionProfileStore::load()
{
    // A first run has no file. A dangling link counts as no file too: there is nothing in it to lose.
    if (!QFileInfo::exists(m_filePath)) {
        m_mustKeepUnreadableFile = false;
        return {};
    }
    try {
        QFile file(m_filePath);
        if (!file.open(QIODevice::ReadOnly))
            throw ConnectionProfileFileError::readFailed(m_filePath, file.errorString());
        const QByteArray text = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw ConnectionProfileFileError::readFailed(m_filePath, file.errorString());
        QList<ConnectionProfile> profiles = ConnectionProfileFile::decode(text);
        m_mustKeepUnreadableFile = false;
        return profiles;
    } catch (...) {
        m_mustKeepUnreadableFile = true;
        throw;
    }
}

ConnectionProfileSaveReport ConnectionProfileStore::save(const QList<ConnectionProfile>& profiles)
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw ConnectionProfileFileError::folderCreationFailed(folder);

    if (m_mustKeepUnreadableFile)
        m_keptUnreadableFile = keepUnreadableFile();

    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        throw ConnectionProfileFileError::writeFailed(m_filePath, file.errorString());
    file.write(ConnectionProfileFile::encode(profiles));
    if (!file.commit())
        throw ConnectionProfileFileError::writeFailed(m_filePath, file.errorString());
    // Told with the first save that succeeds, even when the one that set the file aside failed to write.
    return ConnectionProfileSaveReport{std::exchange(m_keptUnreadableFile, std::nullopt)};
}

std::optional<QString> ConnectionProfileStore::keepUnreadableFile()
{
    // Gone meanwhile (removed by the user): nothing left to keep.
    if (!QFileInfo(m_filePath).exists() && !QFileInfo(m_filePath).isSymLink()) {
        m_mustKeepUnreadableFile = false;
        return std::nullopt;
    }
    const QString stem = m_filePath + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = stem;
    for (int attempt = 2; QFileInfo(kept).exists() || QFileInfo(kept).isSymLink(); ++attempt)
        kept = stem + QLatin1Char('-') + QString::number(attempt);

    QFile file(m_filePath);
    if (!file.rename(kept))
        throw ConnectionProfileFileError::unreadableFileNotKept(m_filePath, file.errorString());
    m_mustKeepUnreadableFile = false;
    return kept;
}

} // namespace Tabulon
