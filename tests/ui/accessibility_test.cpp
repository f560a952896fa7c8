// Every control of the window, of the settings page and of a dialog has an
// accessible name and description (read through QAccessible, as a screen
// reader reads them), and the whole window works from the keyboard alone.
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <memory>
#include <set>

#include "main_window/alert.h"
#include "main_window/filelistmodel.h"
#include "main_window/filelistview.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/livetab.h"
#include "main_window/mainstateapp.h"
#include "main_window/maintabbar.h"
#include "settings/settings.h"
#include "settings_screen/settingsscreen.h"
#include "settingsfixture.h"
#include "temptree.h"
#include "uitest.h"
#include "windowfixture.h"

using namespace trovix;
using namespace trovix::test;
using namespace trovix::uitest;

namespace {

// The roles a user acts on.
bool isControl(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::Table:
        case QAccessible::List:
        case QAccessible::PageTabList:
        case QAccessible::PageTab:
            return true;
        default:
            return false;
    }
}

// The controls under iface, shown on screen, that lack a name or a description.
void collectUnnamed(QAccessibleInterface* iface, QStringList& missing, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 30) return;
    const auto* widget = qobject_cast<const QWidget*>(iface->object());
    const bool shown = widget ? widget->isVisible() : !iface->state().invisible;
    if (!shown) return;
    if (isControl(iface->role())) {
        const QString name = iface->text(QAccessible::Name);
        const QString description = iface->text(QAccessible::Description);
        // A tab names itself (its text); Qt's tab bar reports the current
        // tab as its name and no description of its own: the widget's
        // description is read there.
        const bool needsDescription = iface->role() != QAccessible::PageTab;
        const bool described =
            !description.trimmed().isEmpty() ||
            (iface->role() == QAccessible::PageTabList && widget && !widget->accessibleDescription().isEmpty());
        if (name.trimmed().isEmpty() || (needsDescription && !described)) {
            const QString who = widget ? widget->metaObject()->className() + QStringLiteral(" ") + widget->objectName()
                                       : QStringLiteral("item");
            missing << QStringLiteral("%1 (role %2, name \"%3\", description \"%4\")")
                           .arg(who)
                           .arg(int(iface->role()))
                           .arg(name, description);
        }
    }
    // A list's cells are its rows, not controls of their own.
    if (iface->role() == QAccessible::Table || iface->role() == QAccessible::List) return;
    for (int i = 0; i < iface->childCount(); ++i) collectUnnamed(iface->child(i), missing, depth + 1);
}

QStringList unnamedControls(QWidget* top) {
    QStringList missing;
    collectUnnamed(QAccessible::queryAccessibleInterface(top), missing);
    return missing;
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> f_;

    MainTabBar& openWindow() { return f_->openWindow(); }
    static ListViewBuilderState* shownView(MainTabBar& window, int index) {
        return WindowFixture::shownView(window, index);
    }

private slots:
    void init() { f_ = std::make_unique<WindowFixture>(); }
    void cleanup() { f_.reset(); }

    void everyControlHasANameAndADescription() {
        MainTabBar& window = openWindow();
        QVERIFY(shownView(window, 0));
        // The toolbar's buttons are icons alone: their names say what they do.
        QAccessibleInterface* refresh =
            QAccessible::queryAccessibleInterface(window.findChild<QToolButton*>(QStringLiteral("refreshButton")));
        QCOMPARE(refresh->text(QAccessible::Name), QStringLiteral("Refresh"));
        QVERIFY(refresh->text(QAccessible::Description).contains(QStringLiteral("F5")));
        QStringList missing = unnamedControls(&window);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));

        // A folder's temporary tab, with its close button.
        f_->tree->file("handed/one.txt");
        window.openFolderTab(qtext(f_->tree->path("handed")));
        QVERIFY(shownView(window, 2));
        missing = unnamedControls(&window);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));

        // The settings page.
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        SettingsScreen* page = SettingsScreen::openOver(&window);
        QVERIFY(page);
        missing = unnamedControls(page);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
        page->back();
        QTRY_VERIFY(!SettingsScreen::openOver(&window));

        // A dialog.
        window.showAbout();
        QDialog* about = nullptr;
        QTRY_VERIFY((about = window.findChild<QDialog*>(QString::fromLatin1(kMessageDialogName))) != nullptr);
        QCOMPARE(QAccessible::queryAccessibleInterface(about)->text(QAccessible::Name), QStringLiteral("About trovix"));
        missing = unnamedControls(about);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    // Tab goes round every control of the window: the search field, the
    // list, the tab bar and each toolbar button; Space presses a button;
    // Shift+Tab goes back.
    void theKeyboardReachesEveryControl() {
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        view->searchField()->setFocus();
        QTRY_VERIFY(view->searchField()->hasFocus());
        std::set<QString> reached;
        QWidget* start = QApplication::focusWidget();
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            QVERIFY(now && window.isAncestorOf(now));
            reached.insert(now->objectName());
            if (now == start) break;
        }
        for (const char* name : {"searchField", "fileList", "tabBar", "sizeButton", "dateButton", "refreshButton",
                                 "settingsButton", "versionButton", "homeButton"})
            QVERIFY2(reached.count(QString::fromLatin1(name)), name);

        // The tab bar takes the arrow keys; a toolbar button Space.
        window.tabController()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window.tabController(), Qt::Key_Right);
        QCOMPARE(window.tabController()->currentIndex(), 1);
        auto* size = window.findChild<QToolButton*>(QStringLiteral("sizeButton"));
        size->setFocus(Qt::TabFocusReason);
        QVERIFY(size->isChecked());
        QTest::keyClick(size, Qt::Key_Space);
        QVERIFY(!size->isChecked());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(QApplication::focusWidget() != size);
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
