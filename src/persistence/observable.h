#pragma once

#include <QObject>

#include <type_traits>
#include <utility>

namespace Tabulon::Observable {

// Assigns `value` to `field`, runs `writeThrough` (the owner's persist step) in every case, and emits
// `changed` last, only when the value really changed: observers that react by reading back the store see
// the new value already there, and assigning an equal value still rewrites the store without notifying.
template <typename Owner, typename T, typename WriteThrough>
void assign(Owner* owner, T& field, std::type_identity_t<T> value, void (Owner::*changed)(),
            WriteThrough&& writeThrough)
{
    const bool isChange = !(field == value);
    field = std::move(value);
    std::forward<WriteThrough>(writeThrough)();
    if (isChange)
        Q_EMIT(owner->*changed)();
}

} // namespace Tabulon::Observable
