/*
 * Looks up a symbol name in a fixed table built on first use, then tries the current icon theme
 * and after it the widget style. A name missing from the table gets the style's plain file icon
 * instead. The style is reached through QApplication, so a QApplication must exist before the
 * first call.
 */
#include "ui/symbolicon.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

namespace Tabulon {

namespace {

struct ThemeIcon {
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

const QHash<QByteArray, ThemeIcon>& themeIcons()
{
    static const QHash<QByteArray, ThemeIcon> icons{
        {"play.fill", {"media-playback-start", QStyle::SP_MediaPlay}},
        {"stop.fill", {"media-playback-stop", QStyle::SP_MediaStop}},
        {"arrow.clockwise", {"view-refresh", QStyle::SP_BrowserReload}},
        {"clock.arrow.circlepath", {"document-open-recent", QStyle::SP_FileDialogDetailedView}},
        {"line.3.horizontal.decrease.circle", {"view-filter", QStyle::SP_FileDialogContentsView}},
        {"xmark.circle", {"edit-clear", QStyle::SP_DialogResetButton}},
        {"number", {"format-list-numbered", QStyle::SP_FileDialogListView}},
        {"chevron.left", {"go-previous", QStyle::SP_ArrowLeft}},
        {"chevron.right", {"go-next", QStyle::SP_ArrowRight}},
        {"plus", {"list-add", QStyle::SP_FileDialogNewFolder}},
        {"lock", {"changes-prevent", QStyle::SP_MessageBoxWarning}},
        {"terminal", {"utilities-terminal", QStyle::SP_ComputerIcon}},
    };
    return icons;
}

} // namespace

QIcon symbolIcon(const char* symbol)
{
    // Keys match whole and case-sensitively, so "Plus" misses the entry for "plus"; a null symbol
    // becomes an empty key, which is not in the table either.
    const auto it = themeIcons().constFind(QByteArray(symbol));
    if (it == themeIcons().cend())
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(it->themeName));
    return themed.isNull() ? QApplication::style()->standardIcon(it->fallback) : themed;
}

} // namespace Tabulon
