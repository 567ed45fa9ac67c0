#pragma once

#include "persistence/windowworkspacestate.h"

#include <QString>

namespace Tabulon {

// Where window records are kept, one per window identity. Neither operation fails: a record that cannot
// be read gives the defaults, one that cannot be written is dropped.
class WindowStatePersisting {
public:
    virtual ~WindowStatePersisting() = default;
    virtual WindowWorkspaceState load(const QString& windowID) = 0;
    virtual void save(const WindowWorkspaceState& state, const QString& windowID) = 0;
};

} // namespace Tabulon
