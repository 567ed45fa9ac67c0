#include "persistence/jsonfileuserdefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace Tabulon {

namespace {

using Values = QHash<QString, UserDefaultsValue>;

const QString integerTag = QStringLiteral("integer");
const QString booleanTag = QStringLiteral("boolean");
const QString stringTag = QStringLiteral("string");
const QString dataTag = QStringLiteral("data");

// A JSON number that is a whole number within the 64-bit range. toInteger() falls back to its argument for
// anything else, so two different fallbacks agree only on a real integer.
std::optional<qint64> integerFromJson(const QJsonValue& json)
{
    if (!json.isDouble())
        return std::nullopt;
    const qint64 value = json.toInteger(0);
    if (value != json.toInteger(1))
        return std::nullopt;
    return value;
}

std::optional<UserDefaultsValue> entryFromJson(const QJsonValue& json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject entry = json.toObject();
    if (entry.size() != 1)
        return std::nullopt;
    const QString tag = entry.begin().key();
    const QJsonValue payload = entry.begin().value();
    if (tag == integerTag) {
        if (std::optional<qint64> value = integerFromJson(payload))
            return UserDefaultsValue(*value);
    } else if (tag == booleanTag) {
        if (payload.isBool())
            return UserDefaultsValue(payload.toBool());
    } else if (tag == stringTag) {
        if (payload.isString())
            return UserDefaultsValue(payload.toString());
    } else if (tag == dataTag) {
        if (payload.isString()) {
            QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
                payload.toString().toLatin1(),
                QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return UserDefaultsValue(*decoded);
        }
    }
    return std::nullopt;
}

QJsonValue entryToJson(const UserDefaultsValue& value)
{
    return std::visit(
        [](const auto& typed) -> QJsonValue {
            using T = std::decay_t<decltype(typed)>;
            if constexpr (std::is_same_v<T, qint64>)
                return QJsonObject{{integerTag, QJsonValue(typed)}};
            else if constexpr (std::is_same_v<T, bool>)
                return QJsonObject{{booleanTag, typed}};
            else if constexpr (std::is_same_v<T, QString>)
                return QJsonObject{{stringTag, typed}};
            else
                return QJsonObject{{dataTag, QString::fromLatin1(typed.toBase64())}};
        },
        value);
}

// The entries of the file, or nothing when there is no file or it is not a JSON object.
std::optional<Values> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    Values values;
    const QJsonObject object = document.object();
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (std::optional<UserDefaultsValue> value = entryFromJson(member.value()))
            values.insert(member.key(), std::move(*value));
    }
    return values;
}

bool writeFile(const QString& path, const Values& values)
{
    QJsonObject object;
    for (auto value = values.begin(); value != values.end(); ++value)
        object.insert(value.key(), entryToJson(value.value()));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    return file.commit();
}

} // namespace

JsonFileUserDefaults::JsonFileUserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
    , m_values(readFile(m_filePath).value_or(Values()))
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(writeDelayMilliseconds);
    m_writeTimer.callOnTimeout([this] { sync(); });
}

JsonFileUserDefaults::~JsonFileUserDefaults()
{
    sync();
}

QString JsonFileUserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tabulon/defaults.json");
}

std::optional<UserDefaultsValue> JsonFileUserDefaults::value(const QString& key) const
{
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        return std::nullopt;
    return *found;
}

void JsonFileUserDefaults::setValue(const QString& key, const UserDefaultsValue& value)
{
    m_values.insert(key, value);
    m_changedKeys.insert(key);
    scheduleWrite();
}

void JsonFileUserDefaults::removeValue(const QString& key)
{
    m_values.remove(key);
    m_changedKeys.insert(key);
    scheduleWrite();
}

QStringList JsonFileUserDefaults::keys() const
{
    return m_values.keys();
}

void JsonFileUserDefaults::scheduleWrite()
{
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
}

void JsonFileUserDefaults::sync()
{
    m_writeTimer.stop();
    if (m_changedKeys.isEmpty())
        return;
    // Start from the file as it is now, so keys another process wrote meanwhile survive; without a
    // readable file, what this object holds is all there is.
    Values merged = readFile(m_filePath).value_or(m_values);
    for (const QString& key : std::as_const(m_changedKeys)) {
        const auto found = m_values.constFind(key);
        if (found == m_values.constEnd())
            merged.remove(key);
        else
            merged.insert(key, *found);
    }
    // A failed write keeps the changes pending; the next change or sync tries again.
    if (!writeFile(m_filePath, merged))
        return;
    m_values = std::move(merged);
    m_changedKeys.clear();
}

} // namespace Tabulon
