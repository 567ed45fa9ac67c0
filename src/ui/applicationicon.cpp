#include "ui/applicationicon.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace Tabulon::Ui {

namespace {

QImage rendered(int pixels)
{
    // The same split as the installed theme sizes: the pixel-grid drawing up to 24 px.
    QSvgRenderer renderer(pixels <= 24 ? QStringLiteral(":/icons/tabulon-16.svg")
                                       : QStringLiteral(":/icons/tabulon.svg"));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

} // namespace

QPixmap applicationIconPixmap(int size, qreal devicePixelRatio)
{
    QPixmap pixmap = QPixmap::fromImage(rendered(qRound(size * devicePixelRatio)));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon applicationIcon()
{
    // Made anew on each call (the application sets it once): pixmaps must not outlive the application.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(rendered(size)));
    return icon;
}

} // namespace Tabulon::Ui
