#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// The raw baselines of the benchmarks.

// The leanest copy that still keeps a result: 16-byte cells (a kind, a size and a number or an offset)
// and the text and blob bytes appended to large blocks. This is what the drivers' storage does too.
struct CompactCells {
    struct Cell {
        quint8 kind = 0; // 0 NULL, 1 integer, 2 double, 3 bytes
        quint32 size = 0;
        union {
            qint64 integer;
            double real;
            quint64 offset;
        };
        Cell()
            : integer(0)
        {}
    };
    std::vector<Cell> cells;
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t used = 0, capacity = 0;

    void null() { cells.emplace_back(); }
    void integer(qint64 value)
    {
        Cell& cell = cells.emplace_back();
        cell.kind = 1;
        cell.integer = value;
    }
    void real(double value)
    {
        Cell& cell = cells.emplace_back();
        cell.kind = 2;
        cell.real = value;
    }
    void bytes(const char* data, size_t size)
    {
        if (used + size > capacity) {
            capacity = std::max<size_t>(size, 1 << 20);
            blocks.emplace_back(new char[capacity]);
            used = 0;
        }
        std::memcpy(blocks.back().get() + used, data, size);
        Cell& cell = cells.emplace_back();
        cell.kind = 3;
        cell.size = quint32(size);
        cell.offset = used;
        used += size;
    }
};

// Reading without keeping anything: each value is looked at, so nothing is optimised away.
struct Touch {
    size_t sum = 0;
    void add(const char* data, size_t size) { sum += size + (size ? size_t(data[0]) : 0); }
};
