#pragma once

#include "persistence/apppreferencevalues.h"

namespace Tabulon {

// Where the shared preferences are kept. Neither operation fails: a store that cannot read gives the
// defaults, and one that cannot write keeps going.
class AppPreferencesPersisting {
public:
    virtual ~AppPreferencesPersisting() = default;
    virtual AppPreferenceValues load() = 0;
    virtual void save(const AppPreferenceValues& values) = 0;
};

} // namespace Tabulon
