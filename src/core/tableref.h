#pragma once

#include <QString>

namespace Tabulon {

// The address of one table in driver and session calls.
struct TableRef {
    QString schema;
    QString name;

    friend bool operator==(const TableRef&, const TableRef&) = default;
};

} // namespace Tabulon
