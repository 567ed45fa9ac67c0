#include "workspace/pagenavigator.h"

#include <algorithm>

namespace Tabulon {

PageNavigator::Plan PageNavigator::plan(const Context& context, qint64 page,
                                        std::optional<qint64> total) const
{
    const qint64 size = std::max<qint64>(context.pageSize, 0);
    const qint64 target = std::max<qint64>(page, 0);

    // The ways to the page, compared by the rows the database steps over; the request is written once,
    // for the cheapest.
    struct Way {
        Method method = Method::offsetFromStart;
        qint64 skipped = 0;
        qint64 limit = 0;
        qint64 offset = 0;
        bool reversed = false;
        std::optional<QList<DBValue>> seekKey;
    };
    Way best{Method::offsetFromStart, target * size, size, target * size, false, std::nullopt};
    const auto consider = [&best](const Way& way, bool evenWhenEqual) {
        if (way.skipped < best.skipped || (evenWhenEqual && way.skipped == best.skipped))
            best = way;
    };

    // From the end: the same rows read in the reverse order, which needs the exact total to line up, and
    // an order that is total (the tie-breaker makes it so), or the reverse would tie differently.
    if (total && !context.order.isEmpty() && target * size < *total) {
        const qint64 end = std::min((target + 1) * size, *total);
        consider({Method::offsetFromEnd, *total - end, end - target * size, *total - end, true, std::nullopt},
                 false);
    }

    // From the end of the page before it, where every page's end is known.
    if (target > 0 && hasPageEnds(context) && target - 1 < m_ends->keys.rowCount())
        consider({Method::keyForward, 0, size, 0, false, pageEnd(target - 1)}, false);

    // From the page on screen, by its edge keys.
    if (m_shown && m_shown->context == context && context.order.canSeek()) {
        const Shown& shown = *m_shown;
        if (target > shown.page && shown.lastKey && shown.rowCount == size) {
            const qint64 skipped = (target - shown.page - 1) * size;
            consider({Method::keyForward, skipped, size, skipped, false, shown.lastKey}, true);
        } else if (target < shown.page && shown.firstKey) {
            const qint64 skipped = (shown.page - target - 1) * size;
            consider({Method::keyBackward, skipped, size, skipped, true, shown.firstKey}, true);
        }
    }

    Plan plan;
    plan.method = best.method;
    plan.skipped = best.skipped;
    plan.request.table = context.table;
    plan.request.filter = context.filter;
    plan.request.order = context.order;
    plan.request.limit = best.limit;
    plan.request.offset = best.offset;
    plan.request.reversed = best.reversed;
    plan.request.seekKey = std::move(best.seekKey);
    return plan;
}

void PageNavigator::setPageEnds(const Context& context, ResultSet ends)
{
    m_ends = PageEnds{context, std::move(ends)};
}

QList<DBValue> PageNavigator::pageEnd(qint64 page) const
{
    QList<DBValue> key;
    for (qsizetype term = 0; term < m_ends->keys.columns().size(); ++term)
        key.append(m_ends->keys.value(page, term).value_or(DBValue::null()));
    return key;
}

void PageNavigator::landed(const Context& context, qint64 page, const ResultSet& rows)
{
    Shown shown{context, std::max<qint64>(page, 0), rows.rowCount(), std::nullopt, std::nullopt};
    if (rows.rowCount() > 0) {
        shown.firstKey = context.order.keyOf(rows.row(0));
        shown.lastKey = context.order.keyOf(rows.row(rows.rowCount() - 1));
    }
    m_shown = std::move(shown);
}

} // namespace Tabulon
