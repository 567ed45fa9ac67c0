#pragma once

#include "persistence/connectionprofile.h"

#include <QByteArray>
#include <QList>

namespace Tabulon::ConnectionProfileFile {

// The text of the profiles file: one JSON array with one object per profile, in list order. "id", "name"
// and "kind" are always written; "filePath", "sqliteBookmark", "host", "port", "database" and "user" only
// when present ("sqliteBookmark" holds the file token). The id is upper-case UUID text, the kind its raw
// text, the port a JSON integer and the file token standard Base64. Pretty-printed with every object's keys
// in ascending order.
QByteArray encode(const QList<ConnectionProfile>& profiles);

// Reads the text back. Throws ConnectionProfileFileError (notJSON, invalidContent) when it is not such an
// array, a required key is missing or a value has the wrong type, including a kind that is not one of the
// three raw texts. Keys it does not know are ignored and a null counts as an absent optional value.
QList<ConnectionProfile> decode(const QByteArray& text);

} // namespace Tabulon::ConnectionProfileFile
