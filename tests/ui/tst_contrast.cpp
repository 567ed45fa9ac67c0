// Every text colour of our own reads on its background (WCAG AA, 4.5:1) in light and dark themes, and in
// a theme with a mid-grey window, where designed colours are most likely to fade.

#include "ui/contrast.h"
#include "ui/headercell.h"
#include "ui/sqleditor.h"
#include "ui/uistyle.h"
#include "ui/valuecell.h"

#include <Qsci/qscilexersql.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QTest>

#include <memory>

using namespace Tabulon;

namespace {

// Only the Active and Inactive groups are set, so Disabled colours stay those of a default
// QPalette. So do roles not listed here, Highlight among them, which is why a test that paints a
// selection has to set that one itself. Buttons take the window colour.
QPalette themed(const QColor& window, const QColor& base, const QColor& text)
{
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    return palette;
}

QString ratioText(const QColor& a, const QColor& b)
{
    // The first arg() call fills %1 and %2 together, and the second fills %3 with two decimals, as
    // in "#777777 on #ffffff: 4.48:1". Rounding can make a ratio just under the limit print as
    // 4.50.
    return QStringLiteral("%1 on %2: %3:1").arg(a.name(), b.name()).arg(Ui::contrastRatio(a, b), 0, 'f', 2);
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus "_data", and QFETCH
// looks columns up by name and type, so both must match. The first test pins the ratio formula
// that the others rely on. The next compares colours directly, while the last two paint into an
// image and measure the pixels, which also catches a wrong colour chosen during painting.
class TestContrast : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ratioIsTheGuidelinesOne()
    {
        // The guidelines' formula is (lighter + 0.05) / (darker + 0.05) on luminance, so black on
        // white gives 1.05 / 0.05 = 21 and equal colours give 1. QCOMPARE on doubles allows for
        // small rounding errors.
        QCOMPARE(Ui::contrastRatio(Qt::black, Qt::white), 21.0);
        QCOMPARE(Ui::contrastRatio(Qt::white, Qt::white), 1.0);
        // The guidelines' own example: #767676 on white is the lightest grey that passes.
        QVERIFY(Ui::contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white) >= 4.5);
        // One grey step lighter falls to about 4.48, so the pair of checks leaves little room for
        // an error in the formula.
        QVERIFY(Ui::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white) < 4.5);
        // A readable colour is left alone; a faint one moves just far enough.
        QCOMPARE(Ui::readableOn(QColor(0x00, 0x33, 0xb3), Qt::white), QColor(0x00, 0x33, 0xb3));
        // This grey starts at about 1.6:1 on white and has to darken. The lightness limit of 0x40
        // lies well below the 0x76 that already passes, so a jump straight to black would fail.
        const QColor moved = Ui::readableOn(QColor(0xcc, 0xcc, 0xcc), Qt::white);
        QVERIFY(Ui::contrastRatio(moved, Qt::white) >= 4.5);
        QVERIFY(moved.lightness() > 0x40);
    }

    void ourTextColoursRead_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("Fusion light") << QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
        QTest::newRow("grey dark") << themed(QColor(0x35, 0x35, 0x35), QColor(0x2d, 0x2d, 0x2d), Qt::white);
        QTest::newRow("blue-black dark")
            << themed(QColor(0x2a, 0x2e, 0x32), QColor(0x1b, 0x1e, 0x20), QColor(0xfc, 0xfc, 0xfc));
        // Black on #808080 reaches about 5.3:1 and white only about 3.95:1, so readable text on
        // this window has to be almost black.
        QTest::newRow("mid grey") << themed(QColor(0x80, 0x80, 0x80), QColor(0x90, 0x90, 0x90), Qt::black);
    }
    void ourTextColoursRead()
    {
        QFETCH(QPalette, palette);
        // A failing QVERIFY2 returns from the lambda only, so the remaining colours of the row are
        // still checked and reported.
        const auto check = [](const QString& what, const QColor& text, const QColor& background) {
            QVERIFY2(Ui::contrastRatio(text, background) >= Ui::readableContrast,
                     qPrintable(what + QStringLiteral(": ") + ratioText(text, background)));
        };
        const QColor secondary = Ui::secondaryColor(palette);
        check(QStringLiteral("secondary text on the window"), secondary, palette.color(QPalette::Window));
        check(QStringLiteral("secondary text on lists and grids"), secondary, palette.color(QPalette::Base));

        // The SQL editor's colours on its paper.
        SqlEditor editor;
        // The palette goes in before any colour is read, and no event loop runs in between, so the
        // editor must recolour its lexer during this call for the values below to belong to the
        // row's theme.
        editor.setPalette(palette);
        QsciLexer* lexer = editor.lexer();
        for (const int style :
             {int(QsciLexerSQL::Default), int(QsciLexerSQL::Keyword), int(QsciLexerSQL::SingleQuotedString),
              int(QsciLexerSQL::DoubleQuotedString), int(QsciLexerSQL::QuotedIdentifier),
              int(QsciLexerSQL::Number), int(QsciLexerSQL::Comment), int(QsciLexerSQL::CommentLine)})
            check(QStringLiteral("SQL style %1").arg(style), lexer->color(style), lexer->paper(style));

        // A connection's colour behind the toolbar and its saved row.
        for (const Ui::ConnectionColor& color : Ui::connectionColors())
            check(color.name + QStringLiteral(" tint"), palette.color(QPalette::WindowText),
                  Ui::tintColor(color.value, palette));

        // Staged and deleted cells in the grid.
        check(QStringLiteral("staged cell"), palette.color(QPalette::Text), ValueCell::stagedTint(palette));
        // The text here is the palette's own and stays fixed, so the tint must remain close enough
        // to the background to keep it readable.
        check(QStringLiteral("deleted cell"), palette.color(QPalette::Text), ValueCell::deletedTint(palette));
        check(QStringLiteral("new row"), palette.color(QPalette::Text), ValueCell::insertedTint(palette));
    }

    // The NULL and DEFAULT badges as the grid paints them: the darkest pixel of the word against the
    // badge's fill, on a plain, a selected and a staged cell.
    void badgesReadInEveryCellState_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("inserted");
        const QPalette light = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
        const QPalette dark = themed(QColor(0x35, 0x35, 0x35), QColor(0x2d, 0x2d, 0x2d), Qt::white);
        QTest::newRow("light") << light << false << false;
        QTest::newRow("light selected") << light << true << false;
        QTest::newRow("light new row") << light << false << true;
        QTest::newRow("dark") << dark << false << false;
        QTest::newRow("dark selected") << dark << true << false;
    }
    void badgesReadInEveryCellState()
    {
        QFETCH(QPalette, palette);
        QFETCH(bool, selected);
        QFETCH(bool, inserted);
        QPalette cellPalette = palette;
        // Setting the highlight without a group covers all groups and keeps the selected rows
        // independent of the machine's theme.
        cellPalette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
        QImage image(160, ValueCell::height, QImage::Format_RGB32);
        image.fill(cellPalette.color(QPalette::Base));
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.palette = cellPalette;
        if (selected)
            option.state |= QStyle::State_Selected;
        ResultTableModel::Face face;
        face.preview = CellPreview::of(DBValue::null(), 100);
        face.inserted = inserted;
        face.byDefault = inserted;
        {
            // The inner scope destroys the painter, which ends painting before any pixel is read.
            QPainter painter(&image);
            ValueCell::paintFace(&painter, option, face);
        }
        // The fill just inside the capsule's left end, on its middle line; the word is the pixel that
        // differs most from it.
        const int middle = image.height() / 2 + 1;
        const QColor fill = image.pixelColor(ValueCell::horizontalInset + 3, middle);
        // Starting from the fill means a badge without a visible word ends at 1.00:1 and fails.
        QColor word = fill;
        // Antialiased edges blend towards the fill, so the strongest contrast comes closest to the
        // real text colour. The ratio ignores which side is lighter, so light words on dark fills
        // are found too.
        for (int x = ValueCell::horizontalInset; x < image.width() - 20; ++x) {
            for (int y = 4; y < image.height() - 4; ++y) {
                const QColor pixel = image.pixelColor(x, y);
                if (Ui::contrastRatio(pixel, fill) > Ui::contrastRatio(word, fill))
                    word = pixel;
            }
        }
        QVERIFY2(Ui::contrastRatio(word, fill) >= Ui::readableContrast, qPrintable(ratioText(word, fill)));
    }

    // A grid's column titles, sortable (a table's) or not (a query's result), as the header paints them.
    void columnTitlesRead_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("sortable");
        const QPalette light = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
        const QPalette dark = themed(QColor(0x35, 0x35, 0x35), QColor(0x2d, 0x2d, 0x2d), Qt::white);
        QTest::newRow("light table") << light << true;
        QTest::newRow("light result") << light << false;
        QTest::newRow("dark result") << dark << false;
    }
    void columnTitlesRead()
    {
        QFETCH(QPalette, palette);
        QFETCH(bool, sortable);
        HeaderCell cell;
        cell.title = QStringLiteral("updated_at");
        cell.isSortable = sortable;
        QImage image(148, HeaderCell::height(), QImage::Format_RGB32);
        {
            QPainter painter(&image);
            cell.paint(&painter, image.rect(), palette);
        }
        // The image is not filled beforehand, so this sample relies on paint() covering the whole
        // rectangle, and on the title staying clear of the corner.
        const QColor fill = image.pixelColor(2, 2);
        QColor word = fill;
        // The outer four columns and two rows are skipped, so lines drawn along the edges are not
        // taken for the title.
        for (int x = 4; x < image.width() - 4; ++x) {
            for (int y = 2; y < image.height() - 2; ++y) {
                const QColor pixel = image.pixelColor(x, y);
                if (Ui::contrastRatio(pixel, fill) > Ui::contrastRatio(word, fill))
                    word = pixel;
            }
        }
        QVERIFY2(Ui::contrastRatio(word, fill) >= Ui::readableContrast, qPrintable(ratioText(word, fill)));
    }
};

// The editor is a widget and text painting needs fonts, so the tests need the application object
// this macro creates. The moc file is included below because the Q_OBJECT class is defined in a
// source file.
QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
