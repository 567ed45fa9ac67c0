// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/schemainfo.h"
#include "core/tableinfo.h"
#include "workspace/outcome.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace Tabulon {

// Browsing a table, as the sidebar, the table controls, the pager and the grid's header start it.
// Each of these reaches past the browsed table (its session, the staged changes, the structure read
// beside it, the window's stored selection), so the window's model does them; a view holds only this.
//
// Choosing a schema or a table, loading, paging, sorting, filtering and counting return what they came to;
// a page asked for over them is an overtaking, not a failure. Interface thread only.
class TableBrowsing {
public:
    virtual ~TableBrowsing() = default;

    virtual QCoro::Task<Outcome> select(TableInfo table) = 0;
    virtual QCoro::Task<Outcome> selectSchema(SchemaInfo schema) = 0;
    // Lists the schema's tables again and reloads the page on screen.
    virtual QCoro::Task<Outcome> refresh() = 0;
    virtual bool canRefresh() const = 0;
    virtual QCoro::Task<Outcome> nextPage() = 0;
    virtual QCoro::Task<Outcome> previousPage() = 0;
    // Zero-based; past the last page it goes to the last page once the count is known.
    virtual QCoro::Task<Outcome> goToPage(qint64 page) = 0;
    // Counts first when the count is not known yet; a failed count is its outcome.
    virtual QCoro::Task<Outcome> lastPage() = 0;
    virtual bool canGoForward() const = 0;
    virtual QCoro::Task<Outcome> toggleSort(QString column) = 0;
    // Reads the first page under the filter fields of the browsed table, or with none.
    virtual QCoro::Task<Outcome> applyFilter() = 0;
    virtual QCoro::Task<Outcome> clearFilter() = 0;
    virtual bool canFocusTableFilter() const = 0;
    // The count lands in the browsed table's total (the selected table) and in the window's info line.
    virtual QCoro::Task<Outcome> countRows(std::optional<TableInfo> table = std::nullopt) = 0;
    // Stops the running count on the database; the total stays unknown until counted again.
    virtual void cancelRowCount() = 0;

protected:
    TableBrowsing() = default;
    TableBrowsing(const TableBrowsing&) = default;
    TableBrowsing& operator=(const TableBrowsing&) = default;
};

} // namespace Tabulon
