#include "workspace/pagenavigator.h"

#include <algorithm>

namespace Tabulon {

PageNavigator::Plan PageNavigator::plan(const Context& context, qint64 page,
                                        std::optional<qint64> total) const
{
    const qint64 size = std::max<qint64>(context.pageSize, 0);
    const qint64 target = std::max<qint64>(page, 0);
    PageRequest base{context.table, context.filter, context.order, size, 0, false, std::nullopt};

    Plan best{base, Method::offsetFromStart, target * size};
    best.request.offset = target * size;
    const auto consider = [&](Plan candidate) {
        if (candidate.skipped < best.skipped)
            best = std::move(candidate);
    };

    // From the end: the same rows read in the reverse order, which needs the exact total to line up, and
    // an order that is total (the tie-breaker makes it so), or the reverse would tie differently.
    if (total && !context.order.isEmpty() && target * size < *total) {
        const qint64 end = std::min((target + 1) * size, *total);
        Plan fromEnd{base, Method::offsetFromEnd, *total - end};
        fromEnd.request.limit = end - target * size;
        fromEnd.request.offset = *total - end;
        fromEnd.request.reversed = true;
        consider(fromEnd);
    }

    // From the end of the page before it, where every page's end is known.
    if (target > 0 && hasPageEnds(context) && target - 1 < m_ends->keys.size()) {
        Plan afterPage{base, Method::keyForward, 0};
        afterPage.request.seekKey = m_ends->keys.at(target - 1);
        consider(afterPage);
    }

    // From the page on screen, by its edge keys.
    if (m_shown && m_shown->context == context && context.order.canSeek()) {
        const Shown& shown = *m_shown;
        if (target > shown.page && shown.lastKey && shown.rowCount == size) {
            Plan forward{base, Method::keyForward, (target - shown.page - 1) * size};
            forward.request.offset = forward.skipped;
            forward.request.seekKey = shown.lastKey;
            if (forward.skipped <= best.skipped)
                best = forward;
        } else if (target < shown.page && shown.firstKey) {
            Plan backward{base, Method::keyBackward, (shown.page - target - 1) * size};
            backward.request.offset = backward.skipped;
            backward.request.reversed = true;
            backward.request.seekKey = shown.firstKey;
            if (backward.skipped <= best.skipped)
                best = backward;
        }
    }
    return best;
}

void PageNavigator::setPageEnds(const Context& context, QList<QList<DBValue>> ends)
{
    m_ends = PageEnds{context, std::move(ends)};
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
