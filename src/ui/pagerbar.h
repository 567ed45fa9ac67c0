#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Tabulon {

class AppPreferences;
class BrowsedTable;
class ShownResult;
class TableBrowsing;

// "Previous", "Page N", "Next", a "Go to page" field and "Last page", floating over the bottom of the data
// grid.
class PagerBar : public QFrame {
    Q_OBJECT
public:
    // Shows the page of `table`; the buttons page through `browsing`. Whether a further page follows
    // depends on the rows on screen and the page size too.
    PagerBar(TableBrowsing* browsing, const BrowsedTable* table, const ShownResult* shown,
             const AppPreferences* preferences, QWidget* parent = nullptr);

    QPushButton* previousButton() const { return m_previous; }
    QPushButton* nextButton() const { return m_next; }
    QLabel* pageLabel() const { return m_page; }
    QLineEdit* goToPageField() const { return m_goTo; }
    QPushButton* lastPageButton() const { return m_last; }

    // Takes the size that fits `available` pixels: the buttons drop their words (keeping them as tooltips
    // and for screen readers) and then the "Go to page" field goes, before any control is cut off.
    void fitWidth(int available);

private:
    void setCompactness(int level);

    void showPage();

    TableBrowsing* m_browsing;
    const BrowsedTable* m_table;
    QPushButton* m_previous;
    QLabel* m_page;
    QPushButton* m_next;
    QLineEdit* m_goTo;
    QPushButton* m_last;
};

} // namespace Tabulon
