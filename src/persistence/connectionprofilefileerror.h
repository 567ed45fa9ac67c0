#pragma once

#include "core/userfacingerror.h"

#include <QByteArray>
#include <QString>

namespace Tabulon {

// What went wrong reading or writing the profiles file, in the words of the file system or the JSON
// reader. The window shows it after "Saved connections could not be loaded: " or on its own for a save.
class ConnectionProfileFileError : public UserFacingError {
public:
    enum class Kind {
        readFailed,
        notJSON,
        invalidContent,
        folderCreationFailed,
        writeFailed,
        unreadableFileNotKept,
    };

    // `path` is the file (the folder for folderCreationFailed); `detail` the system's or the reader's words.
    static ConnectionProfileFileError readFailed(QString path, QString detail);
    static ConnectionProfileFileError notJSON(QString detail);
    static ConnectionProfileFileError invalidContent(QString detail);
    static ConnectionProfileFileError folderCreationFailed(QString path);
    static ConnectionProfileFileError writeFailed(QString path, QString detail);
    static ConnectionProfileFileError unreadableFileNotKept(QString path, QString detail);

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QString& detail() const { return m_detail; }

    QString description() const override;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    ConnectionProfileFileError(Kind kind, QString path, QString detail);

    Kind m_kind;
    QString m_path;
    QString m_detail;
    QByteArray m_what;
};

} // namespace Tabulon
