#pragma once

#include "persistence/fileaccessservice.h"

#include <QString>

#include <memory>
#include <optional>

namespace Tabulon {

// Access to one file, held for as long as the grant lives: its destructor ends the access the service
// started, exactly once. Moving hands that duty on; a grant moved from ends nothing.
class FileAccessGrant {
public:
    // Starts access to `path`; nothing when the service refuses it.
    static std::optional<FileAccessGrant> start(std::shared_ptr<FileAccessService> service, QString path);

    ~FileAccessGrant();
    FileAccessGrant(FileAccessGrant&& other) noexcept;
    FileAccessGrant& operator=(FileAccessGrant&& other) noexcept;
    FileAccessGrant(const FileAccessGrant&) = delete;
    FileAccessGrant& operator=(const FileAccessGrant&) = delete;

    // The file the grant covers.
    const QString& path() const { return m_path; }
    // The service that ends the grant; none once moved from.
    const std::shared_ptr<FileAccessService>& service() const { return m_service; }

private:
    FileAccessGrant(std::shared_ptr<FileAccessService> service, QString path);
    void end() noexcept;

    std::shared_ptr<FileAccessService> m_service;
    QString m_path;
};

} // namespace Tabulon
