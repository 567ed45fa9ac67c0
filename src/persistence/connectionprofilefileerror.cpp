/*
 * Builds the errors of reading and saving the profiles file, with their English wording. Each
 * named factory passes its kind and the parts it has to the one constructor, which stores them and
 * renders description() once into the UTF-8 bytes that what() hands out. The wording therefore has
 * to depend on nothing but the stored kind, path and detail.
 */
#include "persistence/connectionprofilefileerror.h"

namespace Tabulon {

ConnectionProfileFileError::ConnectionProfileFileError(Kind kind, QString path, QString detail)
    : m_kind(kind)
    , m_path(std::move(path))
    , m_detail(std::move(detail))
{
    // Has to come after the initialisers, as description() reads all three members. what() returns
    // a pointer into these bytes, which stays valid as long as this error does.
    m_what = description().toUtf8();
}

ConnectionProfileFileError ConnectionProfileFileError::readFailed(QString path, QString detail)
{
    return ConnectionProfileFileError(Kind::readFailed, std::move(path), std::move(detail));
}
ConnectionProfileFileError ConnectionProfileFileError::notJSON(QString detail)
{
    // The path stays empty because the decoder is given only the text, not the name of the file.
    return ConnectionProfileFileError(Kind::notJSON, {}, std::move(detail));
}
ConnectionProfileFileError ConnectionProfileFileError::invalidContent(QString detail)
{
    return ConnectionProfileFileError(Kind::invalidContent, {}, std::move(detail));
}
ConnectionProfileFileError ConnectionProfileFileError::folderCreationFailed(QString path)
{
    return ConnectionProfileFileError(Kind::folderCreationFailed, std::move(path), {});
}
ConnectionProfileFileError ConnectionProfileFileError::writeFailed(QString path, QString detail)
{
    return ConnectionProfileFileError(Kind::writeFailed, std::move(path), std::move(detail));
}
ConnectionProfileFileError ConnectionProfileFileError::unreadableFileNotKept(QString path, QString detail)
{
    return ConnectionProfileFileError(Kind::unreadableFileNotKept, std::move(path), std::move(detail));
}

QString ConnectionProfileFileError::description() const
{
    switch (m_kind) {
    case Kind::readFailed:
        // The two-argument arg() fills both places in one pass, so a path that itself contains
        // "%2" is shown unchanged instead of receiving the detail.
        return QStringLiteral("The file %1 could not be read (%2).").arg(m_path, m_detail);
    case Kind::notJSON:
        return QStringLiteral("The data is not valid JSON (%1).").arg(m_detail);
    case Kind::invalidContent:
        return QStringLiteral("The data is not in the expected format: %1.").arg(m_detail);
    case Kind::folderCreationFailed:
        return QStringLiteral("The folder %1 could not be created.").arg(m_path);
    case Kind::writeFailed:
        return QStringLiteral("The file %1 could not be written (%2).").arg(m_path, m_detail);
    case Kind::unreadableFileNotKept:
        return QStringLiteral("The unreadable file %1 could not be set aside (%2), so nothing was saved.")
            .arg(m_path, m_detail);
    }
    return {};
}

} // namespace Tabulon
