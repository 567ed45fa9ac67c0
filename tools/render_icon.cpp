// Renders an SVG drawing to a square PNG of the given size: the application icon's theme sizes.
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: tabulon-render-icon DRAWING.svg SIZE OUTPUT.png\n");
        return 2;
    }
    QSvgRenderer renderer{QString::fromLocal8Bit(argv[1])};
    bool sizeOk = false;
    const int size = QString::fromLocal8Bit(argv[2]).toInt(&sizeOk);
    if (!renderer.isValid() || !sizeOk || size <= 0) {
        std::fprintf(stderr, "tabulon-render-icon: cannot render %s at %s px\n", argv[1], argv[2]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this fill the parts the drawing leaves
    // uncovered would show leftover memory instead of transparency.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is saved. A painter still active on the
        // image could hold drawing that has not reached the pixels.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "tabulon-render-icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
