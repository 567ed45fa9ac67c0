// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/rowformview.h"

#include "workspace/rowform.h"

#include <QCoroTask>

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// A value's text in its field: the cell's own text, and nothing for NULL (the badge says it).
QString fieldText(const DBValue& value)
{
    return value.isNull() ? QString() : value.description();
}

} // namespace

// Builds the fixed frame once: title and navigation on top, a scrolling grid in the middle,
// message and buttons below. The fields themselves come from showForm(), which runs at the end
// here and again on each change of the form.
RowFormView::RowFormView(RowForm* form, QWidget* parent)
    : QDialog(parent)
    , m_form(form)
    , m_title(new QLabel)
    , m_previous(new QPushButton(QStringLiteral("Previous")))
    , m_next(new QPushButton(QStringLiteral("Next")))
    , m_stage(new QPushButton(QStringLiteral("Stage Changes")))
    , m_message(new QLabel)
{
    // Makes the dialog the owner, so the form is destroyed with it.
    form->setParent(this);
    setObjectName(QStringLiteral("rowForm"));
    setWindowTitle(QStringLiteral("Form"));
    resize(560, 620);

    auto* top = new QHBoxLayout;
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    top->addWidget(m_title, 1);
    m_previous->setToolTip(QStringLiteral("Previous row (Alt+Up)"));
    m_next->setToolTip(QStringLiteral("Next row (Alt+Down)"));
    top->addWidget(m_previous);
    top->addWidget(m_next);

    auto* fields = new QWidget;
    m_grid = new QGridLayout(fields);
    m_grid->setColumnStretch(1, 1);
    m_grid->setVerticalSpacing(10);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(fields);

    m_message->setWordWrap(true);
    // Plain text keeps characters such as "<" in a message or a value from being read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setVisible(false);

    auto* buttons = new QDialogButtonBox;
    m_stage->setToolTip(QStringLiteral("Stage the edited fields (Ctrl+Return)"));
    buttons->addButton(m_stage, QDialogButtonBox::ApplyRole);
    buttons->addButton(QDialogButtonBox::Close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(scroll, 1);
    layout->addWidget(m_message);
    layout->addWidget(buttons);

    connect(m_previous, &QPushButton::clicked, this, [this] { move(false); });
    connect(m_next, &QPushButton::clicked, this, [this] { move(true); });
    connect(m_stage, &QPushButton::clicked, this, &RowFormView::stageEdited);
    // The Close button and Escape both end in reject(), which calls done(), so typed text is
    // staged before the dialog closes. The stage button has the apply role, which triggers neither
    // accept nor reject, and so needs its own connection.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this, [this] { move(false); });
    new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Down), this, [this] { move(true); });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this, [this] { stageEdited(); });
    connect(form, &RowForm::changed, this, &RowFormView::showForm);
    showForm();
}

void RowFormView::showForm()
{
    const QList<RowForm::Field> fields = m_form->fields();
    // Built again for another row or other columns; for the same row only the values and marks move, so
    // typing in one field survives staging another.
    bool sameShape = m_shownRow == m_form->row() && fields.size() == m_fields.size();
    // Columns are compared by name and position, and the loop stops at the first difference.
    for (qsizetype index = 0; sameShape && index < fields.size(); ++index)
        sameShape = fields.at(index).column.name == m_fields.at(index).column;
    if (!sameShape) {
        for (const FieldView& view : m_fields) {
            for (QWidget* widget : {static_cast<QWidget*>(view.name), static_cast<QWidget*>(view.type),
                                    static_cast<QWidget*>(view.nullBadge), static_cast<QWidget*>(view.editor),
                                    static_cast<QWidget*>(view.setNull)})
                widget->deleteLater();
        }
        m_fields.clear();
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        for (qsizetype index = 0; index < fields.size(); ++index) {
            const RowForm::Field& field = fields.at(index);
            FieldView view{
                field.column.name,
                new QLabel(field.column.name),
                new QLabel(field.column.type.isEmpty() ? QStringLiteral("no type") : field.column.type),
                new QLabel(QStringLiteral("NULL")),
                new QPlainTextEdit,
                new QToolButton};
            QFont bold = view.name->font();
            bold.setBold(true);
            view.name->setFont(bold);
            view.name->setTextFormat(Qt::PlainText);
            view.type->setTextFormat(Qt::PlainText);
            view.type->setForegroundRole(QPalette::PlaceholderText);
            view.nullBadge->setObjectName(QStringLiteral("nullBadge"));
            view.nullBadge->setStyleSheet(
                QStringLiteral("QLabel { border: 1px solid palette(mid); border-radius: "
                               "3px; padding: 0 4px; }"));
            view.editor->setAccessibleName(field.column.name);
            view.editor->setFont(fixed);
            // Tab moves on to the next field instead of typing a tab character into the value.
            view.editor->setTabChangesFocus(true);
            view.editor->setPlaceholderText(QStringLiteral("NULL"));
            view.setNull->setText(QStringLiteral("Set to NULL"));
            view.setNull->setAccessibleName(QStringLiteral("Set %1 to NULL").arg(field.column.name));
            const int row = int(index);
            // Each field takes two grid rows, so field 3 uses rows 6 and 7: name over type on the
            // left, the editor across both, badge over button on the right.
            m_grid->addWidget(view.name, row * 2, 0, Qt::AlignTop);
            m_grid->addWidget(view.type, row * 2 + 1, 0, Qt::AlignTop);
            m_grid->addWidget(view.editor, row * 2, 1, 2, 1);
            m_grid->addWidget(view.nullBadge, row * 2, 2, Qt::AlignTop);
            m_grid->addWidget(view.setNull, row * 2 + 1, 2, Qt::AlignTop);
            // Copied for the handler below, since the field list is local to this call and gone by
            // the time of a click.
            const QString column = field.column.name;
            connect(view.setNull, &QToolButton::clicked, this, [this, column] {
                const Outcome outcome = m_form->setNull(column);
                m_message->setText(outcome.message);
                m_message->setVisible(outcome.failed() && !outcome.message.isEmpty());
            });
            m_fields << view;
        }
        m_shownRow = m_form->row();
        // A message about the previous row would mislead beside the new one.
        m_message->setVisible(false);
    }

    const std::optional<QString> readOnly = m_form->readOnlyReason();
    for (qsizetype index = 0; index < fields.size(); ++index) {
        const RowForm::Field& field = fields.at(index);
        FieldView& view = m_fields[index];
        const QString text = fieldText(field.value);
        // "initialText" holds the text last loaded or staged, so an editor that differs from it
        // has typing not yet staged. A newly built editor has no such property and doesn't count
        // as typed in.
        const bool typing = view.editor->property("initialText").toString() != view.editor->toPlainText() &&
                            view.editor->property("initialText").isValid();
        // Unstaged typing survives a refresh for the same row; otherwise the form's value is
        // loaded and becomes the new baseline for both this check and stageEdited().
        if (!typing || !sameShape) {
            view.editor->setPlainText(text);
            view.editor->setProperty("initialText", text);
        }
        // One line per line of the value, from 1 to 8: three line breaks give 4 lines, twenty give
        // 8, and the editor scrolls for the rest. Typing doesn't change the height until the next
        // refresh.
        const int lines = std::clamp(int(text.count(QLatin1Char('\n'))) + 1, 1, 8);
        view.editor->setFixedHeight(view.editor->fontMetrics().lineSpacing() * lines + 14);
        // A blob's text is its size, and a value read only in part is not yet the value: neither is edited.
        const bool whole = !field.cutSize && field.value.kind() != DBValue::Kind::Blob;
        const bool editable = !readOnly && whole && !field.column.isGenerated;
        view.editor->setReadOnly(!editable);
        // Needs an editable field, a nullable column and a value that isn't NULL already.
        view.setNull->setEnabled(editable && field.column.isNullable && !field.value.isNull());
        view.nullBadge->setVisible(field.value.isNull());
        QFont font = view.name->font();
        font.setItalic(field.staged);
        view.name->setFont(font);
        view.name->setToolTip(field.staged ? QStringLiteral("Staged change") : QString());
        view.editor->setToolTip(
            field.cutSize
                ? QStringLiteral("The start of a value of %1 bytes; reading it whole…").arg(*field.cutSize)
                : QString());
    }
    m_title->setText(m_form->title() +
                     (m_form->isDeleted() ? QStringLiteral(" (staged for deletion)") : QString()));
    m_previous->setEnabled(m_form->canGoPrevious());
    m_next->setEnabled(m_form->canGoNext());
    m_stage->setEnabled(!readOnly);
    // Fills in the reason only when no message is on show, so the sentence of a refused edit isn't
    // replaced by it.
    if (readOnly && !readOnly->isEmpty() && !m_message->isVisible()) {
        m_message->setText(*readOnly);
        m_message->setVisible(true);
    }
    // While a value is cut, its field stays read-only, so the whole values are requested here. The
    // continuation is empty because redrawing hangs on the form's changed signal, which runs this
    // method again.
    if (std::any_of(fields.cbegin(), fields.cend(),
                    [](const RowForm::Field& f) { return f.cutSize.has_value(); }))
        QCoro::connect(m_form->readWholeValues(), this, [] {});
}

// Stages field by field in column order and stops at the first refusal; fields accepted before it
// stay staged, and the refused one keeps its text and gets the focus. With nothing changed it
// succeeds, so moving and closing aren't held up.
bool RowFormView::stageEdited()
{
    const QList<RowForm::Field> fields = m_form->fields();
    for (qsizetype index = 0; index < m_fields.size() && index < fields.size(); ++index) {
        FieldView& view = m_fields[index];
        const QString typed = view.editor->toPlainText();
        // Leaving untouched fields out also protects NULL: it is loaded as empty text, so an
        // unchanged NULL field matches its baseline and is never staged as an empty string.
        if (view.editor->isReadOnly() || typed == view.editor->property("initialText").toString())
            continue;
        // If this makes the form signal a change, showForm() runs before the baseline moves; the
        // field still counts as typed in then, so its text isn't overwritten.
        const Outcome outcome = m_form->edit(view.column, typed);
        if (outcome.failed()) {
            m_message->setText(outcome.message);
            m_message->setVisible(!outcome.message.isEmpty());
            view.editor->setFocus(Qt::OtherFocusReason);
            return false;
        }
        // The accepted text becomes the baseline, so a second call doesn't stage it again.
        view.editor->setProperty("initialText", typed);
    }
    m_message->setVisible(false);
    // With the baselines moved, no editable field counts as typed in, so each editor now takes the
    // form's own text for its value.
    showForm();
    return true;
}

void RowFormView::move(bool forward)
{
    // Staging comes first, because arriving at another row rebuilds the fields and would drop what
    // was typed; a refusal leaves the form on this row.
    if (!stageEdited())
        return;
    if (forward)
        m_form->next();
    else
        m_form->previous();
}

void RowFormView::done(int result)
{
    // Closing keeps what was typed, as leaving a grid cell does; a refused field keeps the form open.
    if (!stageEdited())
        return;
    QDialog::done(result);
}

} // namespace Tabulon
