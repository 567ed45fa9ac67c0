#pragma once

#include "persistence/fileaccessservice.h"

namespace Tabulon {

// The grant of a profile without a file token (one written by hand into the profiles file): there is
// nothing to resolve, start or stop.
class NoopFileAccessService final : public FileAccessService {
public:
    QByteArray make(const QString&) override { return {}; }
    // Always throws ConnectionProfileStoreError::invalidSQLiteFileToken.
    FileTokenResolution resolve(const QByteArray&) override;
    bool startAccess(const QString&) override { return true; }
    void endAccess(const QString&) override {}
};

} // namespace Tabulon
