#pragma once

#include "persistence/inmemoryuserdefaults.h"

#include <QStringList>

namespace Tabulon::Testing {

// An in-memory store that also lists every key written or removed, in order, so a test can tell a rewrite
// of an unchanged value from no write at all.
class RecordingUserDefaults final : public UserDefaults {
public:
    std::optional<UserDefaultsValue> value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString& key, const UserDefaultsValue& value) override
    {
        writtenKeys.append(key);
        m_values.setValue(key, value);
    }
    void removeValue(const QString& key) override
    {
        removedKeys.append(key);
        m_values.removeValue(key);
    }
    QStringList keys() const override { return m_values.keys(); }

    QStringList writtenKeys;
    QStringList removedKeys;

private:
    InMemoryUserDefaults m_values;
};

} // namespace Tabulon::Testing
