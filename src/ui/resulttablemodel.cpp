/*
 * Serves one result page to item views, followed by the rows staged for insertion. Two counters,
 * the shown page rows and the shown inserts, define what views see, and they change only between
 * the matching begin and end calls. A sliced result grows through a zero-delay timer, and inserts
 * are held back until the last slice is in, since they sit after the page. Drawing and speech go
 * through one face per cell, which lays the staged marks over the page's own value.
 */
#include "ui/resulttablemodel.h"

#include "core/valuecut.h"

namespace Tabulon {

namespace {

// A value the page cut is never edited in its cell, where only its start could be typed back.
static_assert(ValueCut::largestWholeBytes >= ResultTableModel::longestCellEditBytes);

QString cellDescription(const ResultTableModel::Face& face)
{
    // Tested before the preview, because a cell left to the database has nothing in its preview to
    // describe.
    if (face.byDefault)
        return QStringLiteral("DEFAULT");
    if (face.preview.isNull())
        return QStringLiteral("NULL");
    return face.preview.text;
}

// What a screen reader says for a cell: NULL, DEFAULT and an empty text are named, and a text that
// reads like one of those names says it is text, so "NULL" the text never sounds like NULL the marker.
QString spokenDescription(const ResultTableModel::Face& face)
{
    // The real markers keep their plain names; only actual text goes on to the checks that tell it
    // apart from them.
    if (face.byDefault || face.preview.isNull())
        return cellDescription(face);
    const QString& text = face.preview.text;
    if (text.isEmpty())
        return QStringLiteral("empty text");
    if (text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("DEFAULT"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("text ") + text;
    return text;
}

} // namespace

ResultTableModel::ResultTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    m_sliceTimer.setSingleShot(true);
    connect(&m_sliceTimer, &QTimer::timeout, this, &ResultTableModel::publishSlice);
}

void ResultTableModel::setResult(const ResultSet& result, bool sliced)
{
    // A slice still pending from the previous result must not fire into the new one.
    m_sliceTimer.stop();
    beginResetModel();
    m_result = result;
    // With 12,000 rows and slices of 5,000, the model starts at 5,000, then grows to 10,000 and
    // 12,000. A result of 5,000 rows or fewer is whole at once, even when sliced.
    m_shownRows = sliced ? std::min<qsizetype>(result.rowCount(), rowsPerSlice) : result.rowCount();
    // isPublishing() compares the two values set just above, so this line has to come after them.
    m_shownInserts = isPublishing() ? 0 : m_marks.inserts().size();
    endResetModel();
    if (isPublishing()) {
        // A zero timeout returns to the event loop first, so the view can handle input and paint
        // between slices.
        m_sliceTimer.start(0);
    } else {
        Q_EMIT published();
    }
}

void ResultTableModel::publishSlice()
{
    if (!isPublishing())
        return;
    const qsizetype end = std::min<qsizetype>(m_result.rowCount(), m_shownRows + rowsPerSlice);
    // Qt expects the first and last new row, both inclusive: growing from 5,000 to 10,000
    // announces rows 5,000 to 9,999. The counter moves only after this call.
    beginInsertRows({}, int(m_shownRows), int(end - 1));
    m_shownRows = end;
    endInsertRows();
    // Does nothing until the last slice is in; then it appends the inserts that were held back.
    showInsertedRows();
    if (isPublishing())
        m_sliceTimer.start(0);
    else
        Q_EMIT published();
}

void ResultTableModel::setMarks(StagedMarks marks)
{
    // Remembered before the marks are replaced, so that clearing the last mark still repaints the
    // cells that carried one.
    const bool hadMarks = !m_marks.isEmpty();
    m_marks = std::move(marks);
    // The row count has to fit the new marks before the repaint below works out its last row.
    showInsertedRows();
    if ((hadMarks || !m_marks.isEmpty()) && rowCount() > 0 && columnCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        Q_EMIT headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
    }
}

void ResultTableModel::showInsertedRows()
{
    const qsizetype wanted = isPublishing() ? 0 : m_marks.inserts().size();
    // Rows are added or removed only at the end. With 100 page rows, going from one insert to
    // three announces rows 101 and 102; going back removes the same two. Inserts whose content
    // changed in place are left to the repaint in setMarks().
    if (wanted > m_shownInserts) {
        beginInsertRows({}, int(m_shownRows + m_shownInserts), int(m_shownRows + wanted - 1));
        m_shownInserts = wanted;
        endInsertRows();
    } else if (wanted < m_shownInserts) {
        beginRemoveRows({}, int(m_shownRows + wanted), int(m_shownRows + m_shownInserts - 1));
        m_shownInserts = wanted;
        endRemoveRows();
    }
}

const PendingChange* ResultTableModel::stagedInsert(int row) const
{
    // Inserts are numbered from the end of the page: with 100 page rows, row 102 is insert 2.
    const qsizetype insert = row - m_shownRows;
    // The marks are checked as well as the counter, because setMarks() swaps them before the
    // surplus rows are removed, and a view may ask about such a row in between.
    if (insert < 0 || insert >= m_shownInserts || insert >= m_marks.inserts().size())
        return nullptr;
    return &m_marks.inserts().at(insert);
}

void ResultTableModel::setRowNumberOffset(qint64 offset)
{
    if (offset == m_rowNumberOffset)
        return;
    m_rowNumberOffset = offset;
    if (rowCount() > 0)
        Q_EMIT headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

DBValue ResultTableModel::value(const QModelIndex& index) const
{
    // An inserted row holds values only for the columns it was given, so a missing one reads as
    // NULL here; face() is what tells it from a staged NULL.
    if (const PendingChange* inserted = stagedInsert(index.row()))
        return inserted->values().value(column(index).name, DBValue::null());
    return m_result.value(index.row(), index.column()).value_or(DBValue::null());
}

DBValue ResultTableModel::shownValue(const QModelIndex& index) const
{
    if (const auto staged = m_marks.stagedValue(index.row(), column(index).name))
        return *staged;
    return value(index);
}

ResultTableModel::Face ResultTableModel::face(const QModelIndex& index) const
{
    Face face;
    if (const PendingChange* inserted = stagedInsert(index.row())) {
        face.inserted = true;
        const ValueMap& values = inserted->values();
        const auto value = values.constFind(column(index).name);
        // A column without an entry is left to the database, whereas an entry holding NULL is a
        // staged NULL and goes through the preview like any other value.
        face.byDefault = value == values.cend();
        if (!face.byDefault)
            face.preview = CellPreview::of(*value, cellPreviewBytes);
        return face;
    }
    face.rowDeleted = m_marks.isDeleted(index.row());
    // The staged value wins over the page's, so the cell shows what would be applied.
    if (const auto staged = m_marks.stagedValue(index.row(), column(index).name)) {
        face.staged = true;
        face.preview = CellPreview::of(*staged, cellPreviewBytes);
    } else if (auto preview = m_result.preview(index.row(), index.column(), cellPreviewBytes)) {
        face.preview = std::move(*preview);
    }
    return face;
}

bool ResultTableModel::isEditableInCell(const QModelIndex& index) const
{
    if (!m_editable || !index.isValid() || !isPageRow(index.row()))
        return false;
    // Asks for zero bytes of text, since only the kind and the size matter here. A text of exactly
    // 65,536 bytes is still editable and one byte more is not; a cell without a preview counts as
    // editable.
    const auto preview = m_result.preview(index.row(), index.column(), 0);
    return !preview || (!preview->isBlob() && preview->byteSize <= longestCellEditBytes);
}

int ResultTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shownRows + m_shownInserts);
}

int ResultTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_result.columns().size());
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellDescription(face(index));
    case Qt::ToolTipRole: {
        // Inserted rows have no place in the page's result, so their text comes from the staged
        // values.
        if (!isPageRow(index.row())) {
            const Face shown = face(index);
            return shown.byDefault ? QStringLiteral("DEFAULT: the database fills this value")
                                   : CellPreview::of(value(index), toolTipPreviewBytes).text;
        }
        // A tool tip lays out all of its text: a bounded start and the size, never a whole big value.
        const auto preview = m_result.preview(index.row(), index.column(), toolTipPreviewBytes);
        if (!preview || preview->isNull())
            return QStringLiteral("NULL");
        if (preview->complete)
            return preview->text;
        return preview->text + QChar(0x2026) + QStringLiteral("\n(") + byteSizeText(preview->byteSize) +
               QStringLiteral("; the inspector saves the whole value to a file)");
    }
    case Qt::AccessibleTextRole: {
        const Face shown = face(index);
        // The column name leads, and the staged marks follow as words, because colour and tint say
        // nothing to a screen reader.
        QString text = column(index).name + QStringLiteral(": ") + spokenDescription(shown);
        if (shown.staged)
            text += QStringLiteral(", edited, not applied");
        if (shown.rowDeleted)
            text += QStringLiteral(", row staged for deletion");
        if (shown.inserted)
            text += QStringLiteral(", new row, not applied");
        return text;
    }
    default:
        return {};
    }
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= rowCount())
            return {};
        if (!isPageRow(section)) {
            // New rows have no number yet; "+" marks them beside their tint.
            if (role == Qt::DisplayRole)
                return QStringLiteral("+");
            // Counted from one within the inserts: with 100 page rows, section 100 is "New row 1".
            if (role == Qt::AccessibleTextRole)
                return QStringLiteral("New row %1, staged for insertion").arg(section - m_shownRows + 1);
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        }
        if (role == Qt::DisplayRole) {
            // The marks of staged work also stand beside the row number, not in colour alone.
            QString number = QString::number(m_rowNumberOffset + section + 1);
            // Deletion is tested first, so a row both edited and staged for deletion shows only
            // the deletion mark. With an offset of 200, the first row reads "201" after its mark.
            if (m_marks.isDeleted(section))
                return QStringLiteral("\u2212 ") + number;
            if (m_marks.isEdited(section))
                return QStringLiteral("\u270E ") + number;
            return number;
        }
        if (role == Qt::AccessibleTextRole) {
            QString text = QStringLiteral("Row ") + QString::number(m_rowNumberOffset + section + 1);
            if (m_marks.isDeleted(section))
                text += QStringLiteral(", staged for deletion");
            else if (m_marks.isEdited(section))
                text += QStringLiteral(", edited, not applied");
            return text;
        }
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    // Column headers answer only for their text; returning nothing for other roles leaves those to
    // the view's defaults.
    if (role != Qt::DisplayRole || section < 0 || section >= m_result.columns().size())
        return {};
    return m_result.columns().at(section).name;
}

Qt::ItemFlags ResultTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable |
           (isEditableInCell(index) ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

} // namespace Tabulon
