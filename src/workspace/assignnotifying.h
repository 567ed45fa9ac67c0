#pragma once

#include <QObject>

#include <utility>

namespace Tabulon {

// Assigns `value` to `field` and emits `changed` of `owner`, only when the value really changed; true
// when it did. The one "assign and notify" of the model and its parts.
template <typename Owner, typename T, typename V>
bool assignNotifying(Owner& owner, T& field, V&& value, void (Owner::*changed)())
{
    if (field == value)
        return false;
    field = std::forward<V>(value);
    Q_EMIT(owner.*changed)();
    return true;
}

} // namespace Tabulon
