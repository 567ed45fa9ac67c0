#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QAction;
class QKeyEvent;
class QMenu;

class QPalette;
class QWidget;

namespace Tabulon::Ui {

// An icon for one of the program's symbol names ("tablecells", "chevron.up", ...): the nearest
// freedesktop theme icon, recoloured to `color` so symbolic icons stay visible on dark palettes, or a
// drawn glyph when the theme has none. Never a null icon.
QIcon symbolIcon(const QString& symbol, const QColor& color, int size = 16);

// The muted tone of secondary text, the selection accent and the hairline between cells, in the
// widget palette's own colours so light and dark palettes both read well.
QColor secondaryColor(const QPalette& palette);
QColor separatorColor(const QPalette& palette);
// The faint fill behind badges.
QColor quaternaryFill(const QPalette& palette);

// Text styles, relative to the application font so a larger system font scales them all.
QFont headlineFont();
QFont subheadlineFont();
QFont calloutFont();
QFont captionFont();
QFont caption2Font();
QFont monospacedBodyFont();

// The file pickers' filters: the SQLite file types first ("*.sqlite *.sqlite3 *.db *.db3 *.s3db *.sl3"),
// then "All Files", so any database a user has is visible at once and any file can still be chosen.
QStringList sqliteFileNameFilters();

// The colours a saved connection can be marked with, by name ("Red", ...) and stored form ("#rrggbb").
struct ConnectionColor {
    QString name;
    QString value;
};
const QList<ConnectionColor>& connectionColors();
// A toolbar or row background tinted with a connection's colour, light enough to read text on.
QColor tintColor(const QString& value, const QPalette& palette);

// Draws a label's text in the secondary colour.
void makeSecondary(QWidget* widget);

// Starts a model operation on the interface thread and returns at once; the operation reports its own
// failures through the model.
void start(QCoro::Task<> task);
namespace detail {
template <typename T>
QCoro::Task<> withoutOutcome(QCoro::Task<T> task)
{
    co_await task;
}
} // namespace detail
// The same for an operation that also returns its outcome, for callers that wait for it.
template <typename T>
void start(QCoro::Task<T> task)
{
    start(detail::withoutOutcome(std::move(task)));
}

// Adds to `menu` an item of its own for `command`, an action that outlives the menu: same text, key,
// enabling and check state, and choosing it triggers `command`. A menu that holds the lasting action
// itself leaves that action's accessible item tied to the first menu it was shown in, so a menu opened
// again reads back with empty items.
QAction* addMenuItem(QMenu* menu, QAction* command);

// The keys that open the focused item's context menu from the keyboard: Menu, and Shift+F10.
bool isContextMenuKey(const QKeyEvent& key);

} // namespace Tabulon::Ui
