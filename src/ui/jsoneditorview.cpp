// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/jsoneditorview.h"

#include "ui/uistyle.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// The text of the tree's "Kind" column. The switch has no default, so a compiler that warns on
// unhandled enumerators points here when a kind is added; a value that matches none gives an empty
// string.
QString kindName(JsonSyntax::Node::Kind kind)
{
    switch (kind) {
    case JsonSyntax::Node::Kind::object:
        return QStringLiteral("object");
    case JsonSyntax::Node::Kind::array:
        return QStringLiteral("array");
    case JsonSyntax::Node::Kind::string:
        return QStringLiteral("string");
    case JsonSyntax::Node::Kind::number:
        return QStringLiteral("number");
    case JsonSyntax::Node::Kind::boolean:
        return QStringLiteral("boolean");
    case JsonSyntax::Node::Kind::null:
        return QStringLiteral("null");
    }
    return {};
}

} // namespace

// Builds the dialog around one starting text, which fills the editor and is also kept in
// `m_original`, the text "Stage" compares with. The child widgets are made without a parent and
// get theirs from the layouts, the splitter and the button box further down.
JsonEditorView::JsonEditorView(const QString& text, const QString& columnType, Stage stage, QWidget* parent)
    : QDialog(parent)
    , m_tree(new QTreeWidget)
    , m_editor(new QPlainTextEdit)
    , m_error(new QLabel)
    , m_note(new QLabel)
    , m_layout(new QComboBox)
    , m_stage(new QPushButton(QStringLiteral("Stage")))
    , m_check(new QTimer(this))
    , m_stageText(std::move(stage))
    , m_original(text)
{
    setObjectName(QStringLiteral("jsonEditor"));
    setWindowTitle(QStringLiteral("Edit JSON"));
    resize(900, 600);
    m_tree->setColumnCount(3);
    m_tree->setHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value"), QStringLiteral("Kind")});
    m_tree->setAccessibleName(QStringLiteral("JSON Tree"));
    m_tree->setUniformRowHeights(true);
    m_editor->setFont(Ui::monospacedBodyFont());
    m_editor->setAccessibleName(QStringLiteral("JSON Text"));
    m_editor->setPlainText(text);
    // An empty std::function tests as false, so an editor opened without `stage` is read-only. The
    // member is tested and not the parameter, which was moved from in the initialiser list.
    m_editor->setReadOnly(!m_stageText);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setCursor(Qt::PointingHandCursor);
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText);
    // PostgreSQL's jsonb keeps its own form, whatever text goes in: that is the value read back.
    m_note->setText(QStringLiteral("PostgreSQL keeps jsonb in a form of its own: keys in its order (shorter "
                                   "keys first), a repeated key only once (the last), its own spacing and "
                                   "numbers in its own spelling (1e2 is 100). After Apply the value reads "
                                   "back in that form."));
    // Trimmed and compared without case, so " JSONB " shows the note while "json" does not.
    m_note->setVisible(columnType.trimmed().compare(QLatin1String("jsonb"), Qt::CaseInsensitive) == 0);
    // The enum value travels as item data, which textToWrite() reads back, so labels and order can
    // change freely. The item added first becomes the current one, which makes "As written" the
    // default.
    m_layout->addItem(QStringLiteral("As written"), int(Layout::asWritten));
    m_layout->addItem(QStringLiteral("Pretty"), int(Layout::pretty));
    m_layout->addItem(QStringLiteral("Compact"), int(Layout::compact));
    m_layout->setAccessibleName(QStringLiteral("Write"));

    auto* fold = new QHBoxLayout;
    auto* expand = new QPushButton(QStringLiteral("Expand All"));
    auto* collapse = new QPushButton(QStringLiteral("Collapse All"));
    fold->addWidget(expand);
    fold->addWidget(collapse);
    fold->addStretch();
    auto* treeSide = new QWidget;
    auto* treeLayout = new QVBoxLayout(treeSide);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->addLayout(fold);
    treeLayout->addWidget(m_tree);
    auto* split = new QSplitter;
    split->addWidget(treeSide);
    split->addWidget(m_editor);

    auto* bottom = new QHBoxLayout;
    auto* writeLabel = new QLabel(QStringLiteral("Write"));
    writeLabel->setBuddy(m_layout);
    bottom->addWidget(writeLabel);
    bottom->addWidget(m_layout);
    bottom->addStretch();
    auto* buttons = new QDialogButtonBox;
    // The role only places the button: the box's accepted signal is not connected, so a click
    // closes the dialog only through stageText(), once staging has succeeded.
    if (m_stageText) {
        buttons->addButton(m_stage, QDialogButtonBox::AcceptRole);
    } else {
        m_stage->setParent(this); // owned, never shown: nothing to stage into
        m_stage->hide();
    }
    buttons->addButton(QDialogButtonBox::Close);
    bottom->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addWidget(m_error);
    layout->addWidget(m_note);
    layout->addLayout(bottom);

    // Checked a moment after typing stops: a big value is not parsed on every keystroke.
    m_check->setSingleShot(true);
    m_check->setInterval(150);
    connect(m_check, &QTimer::timeout, this, &JsonEditorView::validate);
    // start() on a running timer begins the interval again. Keystrokes at 0, 100 and 200 ms give
    // one check, at 350 ms.
    connect(m_editor, &QPlainTextEdit::textChanged, m_check, qOverload<>(&QTimer::start));
    // The choice of layout changes the text that would be written, and with it whether there is
    // anything to stage.
    connect(m_layout, &QComboBox::currentIndexChanged, this, &JsonEditorView::validate);
    connect(expand, &QPushButton::clicked, m_tree, &QTreeWidget::expandAll);
    connect(collapse, &QPushButton::clicked, m_tree, &QTreeWidget::collapseAll);
    connect(m_stage, &QPushButton::clicked, this, &JsonEditorView::stageText);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // QLabel has no clicked signal; eventFilter() watches for the mouse release instead.
    m_error->installEventFilter(this);
    // A click on a tree row puts the caret on its value in the text.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        QTextCursor cursor = m_editor->textCursor();
        cursor.setPosition(int(item->data(0, Qt::UserRole).toLongLong()));
        m_editor->setTextCursor(cursor);
    });
    // The text was set before textChanged was connected, so no check is pending; this one fills
    // the tree and sets the button before the dialog is shown.
    validate();
}

// Goes to the error of the last check. After a refused staging the label holds the outcome's
// message while the syntax has no error, and a click then does nothing.
void JsonEditorView::showError()
{
    if (!m_syntax.error())
        return;
    QTextCursor cursor = m_editor->textCursor();
    // The offset belongs to the text last checked, and the editor may have become shorter since:
    // offset 40 in a text now 25 long puts the caret at 25, its end.
    cursor.setPosition(int(std::min<qsizetype>(m_syntax.error()->offset, m_editor->toPlainText().size())));
    m_editor->setTextCursor(cursor);
    m_editor->setFocus(Qt::OtherFocusReason);
}

// Acts on the release and still passes the event on, so the label handles it as usual.
bool JsonEditorView::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_error && event->type() == QEvent::MouseButtonRelease)
        showError();
    return QDialog::eventFilter(object, event);
}

// Parses the editor's text and brings label, tree and button in line with it. While there is an
// error the tree keeps the last text that parsed, so it does not vanish in the middle of typing.
void JsonEditorView::validate()
{
    // A direct call, from stageText() or the layout picker, makes a waiting check needless.
    m_check->stop();
    m_syntax = JsonSyntax::parse(m_editor->toPlainText());
    if (m_syntax.error()) {
        m_error->setText(m_syntax.error()->text());
        m_error->setToolTip(QStringLiteral("Click to go there"));
    } else {
        m_error->clear();
        showTree(m_syntax);
    }
    m_error->setVisible(m_syntax.error().has_value());
    const std::optional<QString> written = textToWrite();
    // Compared in the chosen layout: an untouched text is not offered as written, but may be as
    // "Pretty" if that spelling differs from the original.
    m_stage->setEnabled(written && *written != m_original);
}

// Pretty and compact come from the last parse, as written from the editor itself. The two agree
// only right after validate(), which is why stageText() calls it first.
std::optional<QString> JsonEditorView::textToWrite() const
{
    if (!m_syntax.isValid())
        return std::nullopt;
    switch (Layout(m_layout->currentData().toInt())) {
    case Layout::pretty:
        return m_syntax.pretty();
    case Layout::compact:
        return m_syntax.compact();
    case Layout::asWritten:
        break;
    }
    return m_editor->toPlainText();
}

// True only when the text was taken. A refusal leaves the dialog open with the text still in it.
bool JsonEditorView::stageText()
{
    // The button's state can be one timer interval behind the typing.
    validate();
    const std::optional<QString> written = textToWrite();
    if (!m_stageText || !written)
        return false;
    const Outcome outcome = m_stageText(*written);
    if (outcome.failed()) {
        m_error->setText(outcome.message);
        // A failure without a message shows no empty label; the dialog just stays open.
        m_error->setVisible(!outcome.message.isEmpty());
        return false;
    }
    m_original = *written;
    accept();
    return true;
}

// Builds the tree anew on each check that succeeds, so rows folded or opened by hand return to the
// default: the root and its direct children expanded.
void JsonEditorView::showTree(const JsonSyntax& syntax)
{
    m_tree->clear();
    addNode(nullptr, syntax.root(), QString());
    m_tree->expandToDepth(1);
    m_tree->resizeColumnToContents(0);
}

// Adds one node and, by recursion, all below it, so the call depth is the nesting depth of the
// JSON. The tree owns the items.
void JsonEditorView::addNode(QTreeWidgetItem* parent, const JsonSyntax::Node& node, const QString& name)
{
    // Containers show their size instead of a value: for {"a":[1,2]} the root reads "1 member" and
    // the row "a" reads "2 elements".
    const bool container =
        node.kind == JsonSyntax::Node::Kind::object || node.kind == JsonSyntax::Node::Kind::array;
    const QString value = container ? QStringLiteral("%1 %2")
                                          .arg(node.children.size())
                                          .arg(node.kind == JsonSyntax::Node::Kind::object
                                                   ? (node.children.size() == 1 ? QStringLiteral("member")
                                                                                : QStringLiteral("members"))
                                                   : (node.children.size() == 1 ? QStringLiteral("element")
                                                                                : QStringLiteral("elements")))
                                    : node.displayText();
    auto* item = new QTreeWidgetItem(QStringList{name, value, kindName(node.kind)});
    // Where the value starts in the text; the click handler set up in the constructor reads it
    // from this same column and role.
    item->setData(0, Qt::UserRole, qint64(node.offset));
    if (parent)
        parent->addChild(item);
    else
        m_tree->addTopLevelItem(item);
    for (qsizetype index = 0; index < node.children.size(); ++index) {
        const JsonSyntax::Node& child = node.children.at(index);
        // A child without a key is named by its position, counted from zero: "[0]", "[1]".
        addNode(item, child, child.key ? *child.key : QStringLiteral("[%1]").arg(index));
    }
}

} // namespace Tabulon
