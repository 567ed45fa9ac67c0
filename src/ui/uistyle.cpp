/*
 * Supplies the shared look of the interface: tinted symbol icons, muted and translucent colours
 * taken from a palette, fonts scaled from the application font, and helpers for menus, keys and
 * file pickers. An icon request is answered from a cache, else by a desktop theme picture, else by
 * a glyph drawn here, and what was built is then cached. The colour functions keep no state and
 * work from the palette handed in, so callers must ask again when it changes. The icon cache is a
 * plain static without a lock, which ties icon requests to the interface thread.
 */
#include "ui/uistyle.h"

#include "ui/contrast.h"
#include "workspace/backgroundtask.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStandardPaths>
#include <QWidget>

namespace Tabulon::Ui {

namespace {

// Theme names tried in order for each symbol.
const QHash<QString, QStringList>& themeNames()
{
    // Looked up with value(), so a symbol not listed here yields an empty list and ends in the
    // drawn glyph.
    static const QHash<QString, QStringList> names{
        {QStringLiteral("tablecells"), {QStringLiteral("x-office-spreadsheet")}},
        {QStringLiteral("terminal"), {QStringLiteral("utilities-terminal")}},
        {QStringLiteral("arrow.clockwise"), {QStringLiteral("view-refresh")}},
        {QStringLiteral("eye"), {QStringLiteral("view-visible")}},
        {QStringLiteral("checkmark"), {QStringLiteral("object-select")}},
        {QStringLiteral("folder"), {QStringLiteral("document-open")}},
        {QStringLiteral("sparkles"), {QStringLiteral("starred")}},
        {QStringLiteral("server.rack"), {QStringLiteral("network-server")}},
        {QStringLiteral("network"), {QStringLiteral("network-wired")}},
        {QStringLiteral("plus"), {QStringLiteral("list-add")}},
        {QStringLiteral("cylinder.split.1x2"), {QStringLiteral("drive-harddisk")}},
        {QStringLiteral("cylinder"), {QStringLiteral("drive-harddisk")}},
        {QStringLiteral("doc.text"), {QStringLiteral("text-x-generic")}},
        {QStringLiteral("shippingbox"), {QStringLiteral("package-x-generic")}},
        {QStringLiteral("trash"), {QStringLiteral("edit-delete")}},
        {QStringLiteral("rectangle.split.3x1"), {QStringLiteral("view-split-left-right")}},
        {QStringLiteral("play.fill"), {QStringLiteral("media-playback-start")}},
        {QStringLiteral("stop.fill"), {QStringLiteral("media-playback-stop")}},
        {QStringLiteral("clock.arrow.circlepath"), {QStringLiteral("document-open-recent")}},
        {QStringLiteral("line.3.horizontal.decrease.circle"),
         {QStringLiteral("view-filter"), QStringLiteral("edit-find")}},
        {QStringLiteral("xmark.circle"), {QStringLiteral("edit-clear")}},
        {QStringLiteral("number"),
         {QStringLiteral("format-list-numbered"), QStringLiteral("view-list-details")}},
        {QStringLiteral("list.bullet"),
         {QStringLiteral("view-list-details"), QStringLiteral("view-list-tree")}},
        {QStringLiteral("chevron.left"), {QStringLiteral("go-previous")}},
        {QStringLiteral("chevron.right"), {QStringLiteral("go-next")}},
        {QStringLiteral("lock"), {QStringLiteral("changes-prevent"), QStringLiteral("system-lock-screen")}},
    };
    return names;
}

// Strokes an open V or its mirror, centred in the box. The y axis grows downwards, so for `up` the
// ends get +h/2 and the tip -h/2. In a 32 pixel box the stroke is 16 wide, about 9 high and 4
// thick.
void drawChevron(QPainter& painter, const QRectF& box, bool up)
{
    const qreal w = box.width() * 0.5;
    const qreal h = box.height() * 0.28;
    const QPointF c = box.center();
    QPainterPath path;
    const qreal dy = up ? h / 2 : -h / 2;
    path.moveTo(c.x() - w / 2, c.y() + dy);
    path.lineTo(c.x(), c.y() - dy);
    path.lineTo(c.x() + w / 2, c.y() + dy);
    QPen pen = painter.pen();
    pen.setWidthF(box.width() / 8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPath(path);
}

// A glyph of our own, so a missing theme still shows something that tells the symbols apart.
void drawFallback(QPainter& painter, const QString& symbol, const QRectF& box)
{
    if (symbol == QLatin1String("chevron.up") || symbol == QLatin1String("chevron.down")) {
        drawChevron(painter, box, symbol == QLatin1String("chevron.up"));
        return;
    }
    QPen pen = painter.pen();
    pen.setWidthF(std::max(1.0, box.width() / 14));
    painter.setPen(pen);
    const QRectF inner =
        box.adjusted(box.width() * 0.12, box.height() * 0.12, -box.width() * 0.12, -box.height() * 0.12);
    if (symbol == QLatin1String("tablecells")) {
        painter.drawRoundedRect(inner, 1.5, 1.5);
        painter.drawLine(QPointF(inner.left(), inner.top() + inner.height() / 3),
                         QPointF(inner.right(), inner.top() + inner.height() / 3));
        painter.drawLine(QPointF(inner.left(), inner.top() + 2 * inner.height() / 3),
                         QPointF(inner.right(), inner.top() + 2 * inner.height() / 3));
        painter.drawLine(QPointF(inner.center().x(), inner.top()),
                         QPointF(inner.center().x(), inner.bottom()));
    } else if (symbol == QLatin1String("checkmark")) {
        QPainterPath path;
        path.moveTo(inner.left(), inner.center().y());
        path.lineTo(inner.left() + inner.width() * 0.38, inner.bottom() - inner.height() * 0.15);
        path.lineTo(inner.right(), inner.top() + inner.height() * 0.15);
        painter.drawPath(path);
    } else if (symbol == QLatin1String("plus")) {
        painter.drawLine(QPointF(inner.center().x(), inner.top()),
                         QPointF(inner.center().x(), inner.bottom()));
        painter.drawLine(QPointF(inner.left(), inner.center().y()),
                         QPointF(inner.right(), inner.center().y()));
    } else if (symbol == QLatin1String("eye")) {
        painter.drawEllipse(inner.adjusted(0, inner.height() * 0.2, 0, -inner.height() * 0.2));
        // Set only after the outline, so that the flattened ellipse stays hollow and just the
        // pupil is filled.
        painter.setBrush(painter.pen().color());
        painter.drawEllipse(inner.center(), inner.width() * 0.12, inner.width() * 0.12);
    } else {
        // Any other symbol becomes a framed capital of its first letter, so "folder" shows F;
        // symbols with the same initial look alike here.
        painter.drawRoundedRect(inner, 2, 2);
        QFont font = painter.font();
        font.setPixelSize(int(inner.height() * 0.7));
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(inner, Qt::AlignCenter, symbol.left(1).toUpper());
    }
}

} // namespace

// Works in order: one-time theme setup, cache lookup, theme picture, own glyph, tint. Theme
// pictures skip the tint, so `color` shows only on drawn glyphs, though it is part of the cache
// key either way.
QIcon symbolIcon(const QString& symbol, const QColor& color, int size)
{
    // Without a desktop session the theme name is empty; the freedesktop default theme still serves.
    static const bool themeReady = [] {
        // Without a platform theme the search path holds only the resources; the freedesktop folders
        // are "icons" under each data directory.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory)) {
            if (!paths.contains(folder))
                paths << folder;
        }
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::fallbackThemeName().isEmpty())
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        // "hicolor" is the bare base theme a session without a desktop reports; it has none of these.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        // The value itself does not matter; initialising the static runs this block once, before
        // the first theme lookup.
        return true;
    }();
    Q_UNUSED(themeReady);
    // Grids ask for the same few icons on every paint.
    static QHash<QString, QIcon> cache;
    // The colour's name includes its alpha, so two tints that differ only in transparency get
    // separate entries.
    const QString key =
        symbol + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(size);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    const qreal ratio = 2.0; // crisp on high-density screens, scaled down cleanly elsewhere
    QPixmap pixmap(QSize(size, size) * ratio);
    // A new pixmap holds undefined pixels, and the tint relies on transparent ones around the
    // glyph.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    bool drawn = false;
    bool tinted = true;
    // Our own glyphs serve where they read better than a themed picture and must take the tint (a
    // white check on the accent, a chevron in the header's tone).
    static const QStringList ownGlyphs{QStringLiteral("chevron.up"), QStringLiteral("chevron.down"),
                                       QStringLiteral("checkmark"),  QStringLiteral("tablecells"),
                                       QStringLiteral("eye"),        QStringLiteral("plus")};
    // An empty list skips the loop and leaves `drawn` false and `tinted` true, which leads to the
    // drawn and coloured glyph.
    const QStringList candidates = ownGlyphs.contains(symbol) ? QStringList() : themeNames().value(symbol);
    for (const QString& name : candidates) {
        const QIcon themed = QIcon::fromTheme(name);
        if (themed.isNull())
            continue;
        // The theme may deliver a smaller picture than asked for; drawing it into the full
        // rectangle stretches it to size.
        const QPixmap source = themed.pixmap(QSize(size, size) * ratio);
        if (source.isNull())
            continue;
        painter.drawPixmap(QRect(QPoint(0, 0), pixmap.size()), source);
        drawn = true;
        // A themed picture keeps its own colours (a theme may answer a symbolic name with one).
        tinted = false;
        break;
    }
    if (!drawn) {
        // Any opaque colour would do: the tint below replaces it and keeps only the alpha.
        painter.setPen(QPen(Qt::black));
        drawFallback(painter, symbol, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    }
    if (tinted) {
        // Tint every drawn pixel, keeping its coverage.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    // The painter must let go of the pixmap before it is changed and copied into the icon.
    painter.end();
    // Set only after painting: with the ratio in place the painter would count in logical units,
    // and the 32 pixel drawing of a 16 unit icon would run off the pixmap.
    pixmap.setDevicePixelRatio(ratio);
    const QIcon icon(pixmap);
    // Entries are never evicted, so the cache grows with each new mix of symbol, tint and size.
    cache.insert(key, icon);
    return icon;
}

QColor secondaryColor(const QPalette& palette)
{
    // Half-way between text and background reads as the platform's secondary label in both palettes.
    const QColor text = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    // Black on white gives 0.45 per channel, a mid grey, before the contrast correction.
    const QColor muted = QColor::fromRgbF((text.redF() * 0.55 + back.redF() * 0.45),
                                          (text.greenF() * 0.55 + back.greenF() * 0.45),
                                          (text.blueF() * 0.55 + back.blueF() * 0.45));
    // Secondary lines sit on the window and on list and grid backgrounds: readable on both.
    return readableOn(readableOn(muted, back), palette.color(QPalette::Base));
}

// Translucent, so it takes on whatever lies beneath. ValueCell::paintFrame blends it with its base
// first to get an opaque line.
QColor separatorColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.16f);
    return color;
}

// Half the separator's opacity. Text over this fill has to be matched to the blended result, as
// ValueCell::badgeTextColor does.
QColor quaternaryFill(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.08f);
    return color;
}

namespace {
// Scales the application font. A font set in pixels reports a point size of -1, hence the second
// branch: 13 pixels at 0.78 gives 10, and nothing goes below 8. Point sizes have no such floor.
QFont scaled(qreal factor, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(8, int(font.pixelSize() * factor)));
    font.setWeight(weight);
    return font;
}
} // namespace

QFont headlineFont()
{
    return scaled(1.0, QFont::Bold);
}
QFont subheadlineFont()
{
    return scaled(0.92);
}
QFont calloutFont()
{
    return scaled(0.96);
}
QFont captionFont()
{
    return scaled(0.85);
}
QFont caption2Font()
{
    return scaled(0.78);
}

// Takes the platform's fixed-pitch font at the application's size. An application font set in
// pixels has no point size to copy, so the fixed font then keeps its own.
QFont monospacedBodyFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont body = QApplication::font();
    if (body.pointSizeF() > 0)
        font.setPointSizeF(body.pointSizeF());
    return font;
}

void makeSecondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(palette));
    palette.setColor(QPalette::Text, secondaryColor(palette));
    widget->setPalette(palette);
}

// The templated overload in the header also ends here, after wrapping its task in one that drops
// the result.
void start(QCoro::Task<> task)
{
    BackgroundTask::start(std::move(task));
}

// Builds a snapshot: later changes to the command's text, enabling or check state do not reach the
// item, so a menu that is shown again needs new items. The menu owns the item.
QAction* addMenuItem(QMenu* menu, QAction* command)
{
    auto* item = new QAction(command->icon(), command->text(), menu);
    item->setObjectName(command->objectName());
    item->setShortcuts(command->shortcuts());
    item->setShortcutContext(Qt::WidgetShortcut); // shown in the menu; the command keeps the key
    item->setShortcutVisibleInContextMenu(command->isShortcutVisibleInContextMenu());
    item->setEnabled(command->isEnabled());
    item->setCheckable(command->isCheckable());
    item->setChecked(command->isChecked());
    item->setToolTip(command->toolTip());
    // With the command as context object the connection ends when the command is destroyed, so the
    // lambda is not called with a dangling pointer. A command disabled in the meantime ignores
    // trigger().
    QObject::connect(item, &QAction::triggered, command, [command] { command->trigger(); });
    menu->addAction(item);
    return item;
}

// Shift must be the sole modifier with F10, while the Menu key counts with any.
bool isContextMenuKey(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Menu || (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier);
}

QStringList sqliteFileNameFilters()
{
    return {QStringLiteral("SQLite Database (*.sqlite *.sqlite3 *.db *.db3 *.s3db *.sl3)"),
            QStringLiteral("All Files (*)")};
}

const QList<ConnectionColor>& connectionColors()
{
    static const QList<ConnectionColor> colors{
        {QStringLiteral("Red"), QStringLiteral("#d73a2f")},
        {QStringLiteral("Orange"), QStringLiteral("#e8871e")},
        {QStringLiteral("Yellow"), QStringLiteral("#e5c100")},
        {QStringLiteral("Green"), QStringLiteral("#2e9e4f")},
        {QStringLiteral("Blue"), QStringLiteral("#2f6fd7")},
        {QStringLiteral("Purple"), QStringLiteral("#8e44ad")},
        {QStringLiteral("Grey"), QStringLiteral("#7f8c8d")},
    };
    return colors;
}

// Mixes the connection's colour into the window background. The plain background comes back when
// `value` is not a colour or when no mix is readable.
QColor tintColor(const QString& value, const QPalette& palette)
{
    const QColor color(value);
    if (!color.isValid())
        return palette.color(QPalette::Window);
    // A third of the colour over the window's own background, less where the window's text would not
    // read on it (a dark colour on a dark theme).
    const QColor base = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    QColor tint = base;
    // The colour's part shrinks from 1/3 to 1/12 until the text reads. Red #d73a2f over white
    // starts at (241, 189, 185); its red channel is (255 * 2 + 215) / 3.
    for (int share = 3; share <= 12; ++share) {
        const auto mix = [share](int a, int b) { return (a * (share - 1) + b) / share; };
        tint = QColor(mix(base.red(), color.red()), mix(base.green(), color.green()),
                      mix(base.blue(), color.blue()));
        if (contrastRatio(text, tint) >= readableContrast)
            return tint;
    }
    return base;
}

} // namespace Tabulon::Ui
