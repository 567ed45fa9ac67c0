#include "persistence/jsonfileuserdefaults.h"

#include "persistence/statefileread.h"
#include "persistence/statefilewrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace Tabulon {

namespace {

using Values = QHash<QString, UserDefaultsValue>;

// These tags are the stored format, used for both writing and reading: after renaming one, entries
// written earlier no longer decode and are skipped on load.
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
    // For 1.5 the calls give 0 and 1, which differ, so it is refused; for a stored 0 both give 0,
    // so it is kept.
    const qint64 value = json.toInteger(0);
    if (value != json.toInteger(1))
        return std::nullopt;
    return value;
}

// An entry is an object with a single member, the type tag, as in {"integer": 5}. A second member,
// an unknown tag or a payload of another JSON type gives nothing; payloads are not converted, so
// {"boolean": 1} is refused.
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
            // With the abort flag one bad character refuses the whole payload; without it the
            // decoder would skip the character and return different bytes.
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
            // The types are matched exactly, so a bool is not written as an integer. The last
            // branch takes whatever remains and needs toBase64(), because JSON has no type for raw
            // bytes.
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

// The file's entries; `problem` says why a file that is there could not be read.
struct FileContents {
    std::optional<Values> values; // none when there is no file or it cannot be read
    std::optional<QString> problem;
};

// Has three results: neither field set when there is nothing to read, only the problem when a file
// is there but unusable, and only the values otherwise.
FileContents readFile(const QString& path)
{
    const StateFileRead read = StateFileRead::from(path, JsonFileUserDefaults::maxFileBytes);
    if (read.outcome == StateFileRead::Outcome::missing)
        return {};
    if (read.outcome != StateFileRead::Outcome::read)
        return {std::nullopt, read.problem};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
    // An array is valid JSON too, hence the separate check for an object.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // An empty file is what a crash right after creating it leaves: nothing to keep.
        if (read.bytes.trimmed().isEmpty())
            return {};
        return {std::nullopt, QStringLiteral("it is not a JSON object")};
    }
    Values values;
    const QJsonObject object = document.object();
    for (auto member = object.begin(); member != object.end(); ++member) {
        // An entry that does not decode is left out, and the others still load.
        if (std::optional<UserDefaultsValue> value = entryFromJson(member.value()))
            values.insert(member.key(), std::move(*value));
    }
    return {std::move(values), std::nullopt};
}

// Nothing when the file was written; otherwise why not.
std::optional<QString> writeFile(const QString& path, const Values& values)
{
    QJsonObject object;
    for (auto value = values.begin(); value != values.end(); ++value)
        object.insert(value.key(), entryToJson(value.value()));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("the folder ") + folder + QStringLiteral(" could not be created");
    return StateFileWrite::to(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace

JsonFileUserDefaults::JsonFileUserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    // Reading comes first because an unreadable file has to be moved away before any write can
    // reach its path.
    FileContents contents = readFile(m_filePath);
    m_values = contents.values.value_or(Values());
    if (contents.problem)
        setAsideUnreadableFile(*contents.problem);
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(writeDelayMilliseconds);
    m_writeTimer.callOnTimeout([this] { sync(); });
}

JsonFileUserDefaults::~JsonFileUserDefaults()
{
    // Writes changes that are still waiting for the timer, which dies with this object.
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

void JsonFileUserDefaults::setAsideUnreadableFile(const QString& problem)
{
    const QString stem = m_filePath + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = stem;
    // exists() follows links and is false for a dangling one, so links are checked separately. If
    // the stem is taken, the names tried are stem-2, stem-3 and so on.
    for (int attempt = 2; QFileInfo(kept).exists() || QFileInfo(kept).isSymLink(); ++attempt)
        kept = stem + QLatin1Char('-') + QString::number(attempt);
    const QString intro = QStringLiteral("Tabulon could not read its settings file ") + m_filePath +
                          QStringLiteral(" (") + problem + QStringLiteral(")");
    if (QFile::rename(m_filePath, kept)) {
        m_loadProblem = intro + QStringLiteral(". It was kept as ") + kept +
                        QStringLiteral(" and the default settings are used.");
    } else {
        // Never write over what could not be read.
        m_writesBlocked = true;
        m_loadProblem =
            intro + QStringLiteral(" and could not set it aside. The default settings are used and changes "
                                   "to them are not saved.");
    }
}

std::optional<QString> JsonFileUserDefaults::takeLoadProblem()
{
    // The first call gets the message and empties it, so it is reported once.
    return std::exchange(m_loadProblem, std::nullopt);
}

void JsonFileUserDefaults::setValue(const QString& key, const UserDefaultsValue& value)
{
    // A write for nothing would still rewrite the whole file.
    if (const auto found = m_values.constFind(key); found != m_values.constEnd() && *found == value)
        return;
    m_values.insert(key, value);
    // Only the key is noted; sync() looks up the value, so of several changes to one key the last
    // is written.
    m_changedKeys.insert(key);
    scheduleWrite();
}

void JsonFileUserDefaults::removeValue(const QString& key)
{
    if (!m_values.remove(key))
        return;
    // A noted key that is absent from m_values is how sync() recognises a removal.
    m_changedKeys.insert(key);
    scheduleWrite();
}

QStringList JsonFileUserDefaults::keys() const
{
    return m_values.keys();
}

void JsonFileUserDefaults::scheduleWrite()
{
    // A running timer is not restarted, so a steady stream of changes cannot keep pushing the
    // write back.
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
}

void JsonFileUserDefaults::sync()
{
    m_writeTimer.stop();
    if (m_changedKeys.isEmpty() || m_writesBlocked)
        return;
    // Start from the file as it is now, so keys another process wrote meanwhile survive; without a
    // readable file, what this object holds is all there is.
    Values merged = readFile(m_filePath).values.value_or(m_values);
    for (const QString& key : std::as_const(m_changedKeys)) {
        const auto found = m_values.constFind(key);
        if (found == m_values.constEnd())
            merged.remove(key);
        else
            merged.insert(key, *found);
    }
    // A failed write keeps the changes pending; the next change or sync tries again. The user hears of
    // the first failure of a run of them, not of every change made while the disk stays full.
    if (const std::optional<QString> problem = writeFile(m_filePath, merged)) {
        if (!m_writeFailing && m_writeFailureHandler) {
            m_writeFailureHandler(QStringLiteral("Tabulon could not save its settings to ") + m_filePath +
                                  QStringLiteral(" (") + *problem +
                                  QStringLiteral("). The previous settings file was kept, and the changes "
                                                 "are saved again with the next change."));
        }
        m_writeFailing = true;
        return;
    }
    m_writeFailing = false;
    m_values = std::move(merged);
    m_changedKeys.clear();
}

void JsonFileUserDefaults::setWriteFailureHandler(std::function<void(const QString&)> handler)
{
    m_writeFailureHandler = std::move(handler);
}

} // namespace Tabulon
