#pragma once

#include <QStringList>

namespace Tabulon {

// Makes a result's column names unique, so every column keeps its own values: a repeated name becomes
// name + "_" + k for the smallest k from 2 (or from the last k given to that name, plus one) that is
// neither one of the result's own names nor taken already. id, id, id gives id, id_2, id_3; a, a, a_2
// gives a, a_3, a_2. Names compare exactly, code point by code point, as the rows key their values.
QStringList uniqueColumnNames(const QStringList& names);

} // namespace Tabulon
