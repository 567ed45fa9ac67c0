/*
 * Ties access to one file to the lifetime of an object. start() builds a grant only after the
 * service has agreed, and a non-null m_service then marks that one end is still owed. Moves pass
 * that mark on, and end() clears it.
 */
#include "persistence/fileaccessgrant.h"

#include <utility>

namespace Tabulon {

std::optional<FileAccessGrant> FileAccessGrant::start(std::shared_ptr<FileAccessService> service,
                                                      QString path)
{
    if (!service->startAccess(path))
        return std::nullopt;
    return FileAccessGrant(std::move(service), std::move(path));
}

FileAccessGrant::FileAccessGrant(std::shared_ptr<FileAccessService> service, QString path)
    : m_service(std::move(service))
    , m_path(std::move(path))
{}

FileAccessGrant::~FileAccessGrant()
{
    end();
}

FileAccessGrant::FileAccessGrant(FileAccessGrant&& other) noexcept
    : m_service(std::exchange(other.m_service, nullptr))
    , m_path(std::move(other.m_path))
{}

FileAccessGrant& FileAccessGrant::operator=(FileAccessGrant&& other) noexcept
{
    if (this != &other) {
        // Ends the access held so far first; overwriting m_service would lose the only record that
        // it is owed.
        end();
        m_service = std::exchange(other.m_service, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void FileAccessGrant::end() noexcept
{
    if (!m_service)
        return;
    // Ending runs from destructors: a service that fails to end access leaves nothing anyone could do.
    try {
        // m_service is emptied before endAccess() runs, so even a throw cannot lead to a second
        // end; the temporary keeps the service alive during the call.
        std::exchange(m_service, nullptr)->endAccess(m_path);
    } catch (...) {
    }
}

} // namespace Tabulon
