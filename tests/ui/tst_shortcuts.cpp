// No key of the window means two things at once: Qt runs neither command of an ambiguous shortcut, so a
// clash silently disables both.

#include "windowfixture.h"

#include <QAction>
#include <QShortcut>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

// Where a shortcut can fire: the whole window, or the focus inside one of these widgets.
struct Binding {
    // Used just to name the two sides of a clash in the failure message; it plays no part in
    // finding one.
    QString command;
    QKeySequence key;
    // When set, scopes no longer matter: overlap() returns true without looking at them.
    bool windowWide = false;
    QList<QWidget*> scopes;
};

// Gives one binding per key, so an action with two shortcuts yields two entries. The search goes
// down the object tree from the window, which means actions parented elsewhere are not collected.
QList<Binding> bindingsOf(QWidget* window)
{
    QList<Binding> bindings;
    for (QAction* action : window->findChildren<QAction*>()) {
        for (const QKeySequence& key : action->shortcuts()) {
            Binding binding{action->text(),
                            key,
                            action->shortcutContext() != Qt::WidgetWithChildrenShortcut &&
                                action->shortcutContext() != Qt::WidgetShortcut,
                            {}};
            // An action with a widget context fires from the widgets it was added to, not from its
            // parent. Associated objects that are not widgets are skipped.
            for (QObject* object : action->associatedObjects()) {
                if (auto* widget = qobject_cast<QWidget*>(object))
                    binding.scopes << widget;
            }
            bindings << binding;
        }
    }
    // A QShortcut has no command text, so the class name of its parent stands in for one. Its
    // scope is that parent widget.
    for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        bindings << Binding{QStringLiteral("shortcut in ") +
                                QString::fromLatin1(shortcut->parent()->metaObject()->className()),
                            shortcut->key(),
                            shortcut->context() == Qt::WindowShortcut ||
                                shortcut->context() == Qt::ApplicationShortcut,
                            {qobject_cast<QWidget*>(shortcut->parent())}};
    }
    return bindings;
}

// Two scopes meet when they are the same widget or one contains the other: with focus in a table
// inside a panel, shortcuts of both the table and the panel can fire. Siblings do not meet, so
// they may share a key.
bool overlap(const Binding& a, const Binding& b)
{
    if (a.windowWide || b.windowWide)
        return true;
    for (QWidget* x : a.scopes) {
        for (QWidget* y : b.scopes) {
            if (x == y || x->isAncestorOf(y) || y->isAncestorOf(x))
                return true;
        }
    }
    return false;
}

} // namespace

class TestShortcuts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noKeyIsBoundTwiceWhereBothCouldFire()
    {
        QTemporaryDir dir;
        ModelFixture base;
        const std::unique_ptr<MainWindow> window = makeWindow(base);
        window->show();
        awaitTask(window->model()->openSQLite(makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), shopSQL)));
        // The bindings are collected with a database open and a table selected, so those of the
        // views shown then are included.
        awaitTask(window->model()->select(
            TableInfo{QStringLiteral("main"), QStringLiteral("projects"), TableInfo::Kind::table}));

        const QList<Binding> bindings = bindingsOf(window.get());
        // Without this floor, a search that found nothing would report no clashes and the test
        // would pass without checking anything.
        QVERIFY(bindings.size() > 20);
        QStringList clashes;
        for (qsizetype i = 0; i < bindings.size(); ++i) {
            // Starting at i + 1 compares each pair once and keeps a binding from being compared
            // with itself.
            for (qsizetype j = i + 1; j < bindings.size(); ++j) {
                const Binding& a = bindings.at(i);
                const Binding& b = bindings.at(j);
                if (a.key == b.key && overlap(a, b))
                    clashes << a.key.toString() + QStringLiteral(": ") + a.command + QStringLiteral(" / ") +
                                   b.command;
            }
        }
        // All clashes are gathered first and printed one to a line, so a single run shows the full
        // list.
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
