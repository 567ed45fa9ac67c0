#include "persistence/connectionprofilestore.h"

#include "persistence/connectionprofilefile.h"
#include "persistence/connectionprofilefileerror.h"
#include "persistence/connectionprofilestoreerror.h"
#include "persistence/statefileread.h"
#include "persistence/statefilewrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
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
    const StateFileRead read = StateFileRead::from(m_filePath, maxFileBytes);
    if (read.outcome == StateFileRead::Outcome::missing) {
        m_mustKeepUnreadableFile = false;
        return {};
    }
    QList<ConnectionProfile> profiles;
    try {
        if (read.outcome != StateFileRead::Outcome::read)
            throw ConnectionProfileFileError::readFailed(m_filePath, read.problem);
        profiles = ConnectionProfileFile::decode(read.bytes);
        m_mustKeepUnreadableFile = false;
    } catch (...) {
        m_mustKeepUnreadableFile = true;
        throw;
    }
    if (withUniqueIDs(profiles)) {
        // Written back at once, so the fresh id is the one every later load, password and delete uses.
        try {
            save(profiles);
        } catch (const ConnectionProfileFileError&) {
            // Kept in memory for this session; the next save that succeeds writes it.
        }
    }
    return profiles;
}

bool ConnectionProfileStore::withUniqueIDs(QList<ConnectionProfile>& profiles)
{
    QSet<QUuid> seen;
    bool repaired = false;
    for (ConnectionProfile& profile : profiles) {
        if (seen.contains(profile.id)) {
            do
                profile.id = QUuid::createUuid();
            while (seen.contains(profile.id));
            repaired = true;
        }
        seen.insert(profile.id);
    }
    return repaired;
}

ConnectionProfileSaveReport ConnectionProfileStore::save(const QList<ConnectionProfile>& profiles)
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw ConnectionProfileFileError::folderCreationFailed(folder);

    if (m_mustKeepUnreadableFile)
        m_keptUnreadableFile = keepUnreadableFile();

    if (const std::optional<QString> problem =
            StateFileWrite::to(m_filePath, ConnectionProfileFile::encode(profiles)))
        throw ConnectionProfileFileError::writeFailed(m_filePath, *problem);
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
