// The settings page over a stand-in main window: choosing, creating and
// deleting tabs, editing and picking folders, and leaving the page, each
// checked in the settings.yaml that the page had written. Then the page over
// the real main window: the restart flow, and edits that reach a tab's view.
#include "settings_screen/settingsscreen.h"

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "main_window/alert.h"
#include "main_window/filelistmodel.h"
#include "main_window/filesstatetab.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/livetab.h"
#include "main_window/mainstateapp.h"
#include "main_window/maintabbar.h"
#include "settings/settings.h"
#include "settings_screen/entrylisteditor.h"
#include "settings_screen/mapeditor.h"
#include "settings_screen/saveadvice.h"
#include "settings_screen/tabselector.h"
#include "settings_screen/tabsettingsstate.h"
#include "settingsfixture.h"
#include "temptree.h"
#include "uitest.h"
#include "util/ioresult.h"

using namespace trovix;
using namespace trovix::test;
using trovix::uitest::qtext;

namespace {

// Two tabs; "Code" has a location written with a backslash, which stays as
// read until the page passes it on.
std::string twoTabs() {
    return settingsYaml({{"Docs", {"txt", "doc"}, {}}, {"Code", {"cpp"}, {"c:/src", "C:\\Work"}}});
}

// Replaces settings.yaml after the store has read it, so that any later save
// shows as a changed file.
const char kUntouched[] = "# not written since\n";

// A tab as the store reads it back from the file that was written.
struct StoredTab {
    std::string name;
    std::vector<std::string> suffixes;
    std::vector<std::string> locations;
    bool operator==(const StoredTab&) const = default;
};

char* toString(const StoredTab& t) {
    QString text = QString::fromStdString(t.name) + QStringLiteral(" {");
    for (const auto& s : t.suffixes) text += QString::fromStdString(s) + QLatin1Char(';');
    text += QStringLiteral("} {");
    for (const auto& l : t.locations) text += QString::fromStdString(l) + QLatin1Char(';');
    return qstrdup(qPrintable(text + QLatin1Char('}')));
}

char* toString(const std::vector<StoredTab>& tabs) {
    QByteArray text = "[";
    for (const auto& t : tabs) {
        char* one = toString(t);
        text += one;
        text += "  ";
        delete[] one;
    }
    return qstrdup(text + "]");
}

// Drops the store and reads settings.yaml anew. Ends the page's use of the
// store's flags, so callers read back last.
std::vector<StoredTab> readBack() {
    SettingsYaml::reset();
    std::vector<StoredTab> tabs;
    for (const auto& tab : SettingsYaml::get().tabs) tabs.push_back({tab->name, tab->suffixes, tab->locations});
    return tabs;
}

QStringList comboItems(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

// Chooses the item at index the way a user does: open the list, move to the
// item, press Enter.
void chooseIndex(QComboBox* combo, int index) {
    QVERIFY(index >= 0 && index < combo->count());
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    view->setCurrentIndex(combo->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(!view->isVisible());
}

void choose(QComboBox* combo, const QString& name) { chooseIndex(combo, combo->findText(name)); }

// Adds an entry to a list editor by its button and typing, as a user does.
void typeEntry(EntryListEditor* editor, const QString& text) {
    QTest::mouseClick(editor->button("addButton"), Qt::LeftButton);
    QLineEdit* line = nullptr;
    QTRY_VERIFY((line = editor->list()->findChild<QLineEdit*>()) != nullptr && line->isVisible());
    QTest::keyClicks(line, text);
    QTest::keyClick(line, Qt::Key_Return);
    QTRY_VERIFY(!editor->list()->findChild<QLineEdit*>() || !editor->list()->findChild<QLineEdit*>()->isVisible());
}

// Replaces a field's text by typing, as a user does (every key is an edit).
void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

}  // namespace

class SettingsScreenTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        tree_ = std::make_unique<TempTree>();
        stores_ = std::make_unique<FreshStores>();
        tree_->file("settings.yaml", twoTabs());
        lines_ = std::make_unique<ConsoleCapture>();
        requests_ = std::make_shared<std::vector<std::string>>();
        setPlatform(std::make_unique<uitest::FakePlatform>(requests_));
        uitest::keepWindowSettingsIn(tree_->path());
        uitest::shortenWaits();

        window_ = std::make_unique<QWidget>();
        window_->resize(1000, 640);
        auto* layout = new QVBoxLayout(window_.get());
        search_ = new QLineEdit(window_.get());
        layout->addWidget(search_);
        layout->addStretch(1);
        window_->show();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        search_->setFocus();
    }

    void cleanup() {
        window_.reset();
        app_.reset();
        ListViewBuilderState::searchPool().waitForDone();
        LiveTab::pool().waitForDone();
        QCoreApplication::processEvents();
        setPlatform(nullptr);
        lines_.reset();
        SettingsScreen::setFolderPicker({});
        stores_.reset();
        tree_.reset();
    }

    void pageCoversTheWindowAndShowsTheFirstTab() {
        SettingsScreen* page = open();
        QVERIFY(page->isVisible());
        QCOMPARE(page->parentWidget(), window_.get());
        QCOMPARE(page->geometry(), window_->rect());
        QVERIFY(page->isAncestorOf(window_->childAt(search_->geometry().center())));
        QVERIFY(page->isAncestorOf(QApplication::focusWidget()));
        window_->resize(1200, 700);
        QCOMPARE(page->geometry(), QRect(0, 0, 1200, 700));

        const QStringList labels = [&] {
            QStringList texts;
            for (auto* l : page->findChildren<QLabel*>()) texts << l->text();
            return texts;
        }();
        for (const char* text : {"Settings", "Select Tab: ", "&Suffixes", "&Folders", "&Ignore",
                                 "Press the Back arrow to Save your changes"})
            QVERIFY2(labels.contains(QString::fromLatin1(text)), text);
        auto* selectTab = page->findChildren<QLabel*>().at(labels.indexOf(QStringLiteral("Select Tab: ")));
        QVERIFY(selectTab->font().bold());
        auto* note = page->findChild<QLabel*>(QString::fromLatin1(kSaveNoteName));
        QVERIFY(note->font().bold());
        QCOMPARE(note->palette().color(QPalette::WindowText), QColor(Qt::red));

        QCOMPARE(button(kCreateTabButtonName)->text(), QStringLiteral("Create New Tab:"));
        QCOMPARE(button(kDeleteTabButtonName)->text(), QStringLiteral("Delete Current Tab"));
        QCOMPARE(folders()->button("pickButton")->text(), QStringLiteral("Add a Folder..."));
        QCOMPARE(folders()->button("pickButton")->toolTip(),
                 QStringLiteral("Select a folder to add to the Folders list"));
        QStringList folderButtons, ignoreButtons;
        for (auto* b : folders()->findChildren<QPushButton*>()) folderButtons << b->text();
        for (auto* b : ignore()->findChildren<QPushButton*>()) ignoreButtons << b->text();
        QCOMPARE(folderButtons, (QStringList{"Add a Folder...", "Type a Folder", "Remove", "Move Up", "Move Down"}));
        QCOMPARE(ignoreButtons, (QStringList{"Add an Entry", "Remove"}));
        QVERIFY(childFolders()->isChecked());
        QCOMPARE(field(kNewTabNameFieldName)->placeholderText(), QStringLiteral("New Tab Name"));
        QCOMPARE(field(kSuffixesFieldName)->placeholderText(),
                 QStringLiteral("A comma separated list of program suffixes, e.g. txt, doc, docx"));

        QCOMPARE(comboItems(combo()), (QStringList{QStringLiteral("Docs"), QStringLiteral("Code")}));
        QCOMPARE(combo()->currentText(), QStringLiteral("Docs"));
        QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral("txt, doc"));
        QCOMPARE(folders()->entries(), QStringList());
        // The first fill is not passed to the store as an edit.
        QVERIFY(!SettingsYaml::get().find("Docs")->suffixesText);
        QVERIFY(!SettingsYaml::get().hasPendingEdits());

        // Tab from the last control goes round to the page's first one.
        button(kDeleteTabButtonName)->setFocus();
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(page->isAncestorOf(QApplication::focusWidget()));
        }
    }

    // In a window smaller than the page needs, the page scrolls: no control
    // is squeezed below the size it needs, none lies over another.
    void aSmallWindowScrollsThePage() {
        window_->resize(520, 360);
        SettingsScreen* page = open();
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        QVERIFY(scroll->horizontalScrollBar()->isVisible());
        QList<QWidget*> controls;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->isVisibleTo(page) && (qobject_cast<QPushButton*>(w) || qobject_cast<QComboBox*>(w) ||
                                         (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parent()))))
                controls << w;
        QVERIFY(controls.size() >= 10);
        const auto place = [&](QWidget* w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); };
        for (QWidget* w : controls) {
            QVERIFY2(w->width() >= w->minimumSizeHint().width() && w->height() >= w->minimumSizeHint().height(),
                     qPrintable(w->objectName() + QStringLiteral(" is squeezed")));
            for (QWidget* other : controls)
                if (other != w && !w->isAncestorOf(other) && !other->isAncestorOf(w))
                    QVERIFY2(!place(w).intersects(place(other)),
                             qPrintable(w->objectName() + QStringLiteral(" lies over ") + other->objectName()));
        }
        // A window of an ordinary size needs no scrolling sideways.
        window_->resize(720, 520);
        QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisible());
    }

    // Choosing a tab, the one shown included, saves the pending texts and
    // loads the tab from the store; the folders text that the page sets
    // reaches the store for the newly shown tab.
    void choosingATabSavesAndLoadsIt() {
        open();
        markUntouched();
        typeInto(field(kSuffixesFieldName), QStringLiteral("txt,doc"));
        QCOMPARE(SettingsYaml::get().find("Docs")->suffixesText, std::optional<std::string>("txt,doc"));
        QTest::keyClicks(field(kNewTabNameFieldName), QStringLiteral("half typed"));

        choose(combo(), QStringLiteral("Docs"));
        QVERIFY(fileText() != kUntouched);
        QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral("txt, doc"));
        QCOMPARE(field(kNewTabNameFieldName)->text(), QString());

        markUntouched();
        choose(combo(), QStringLiteral("Code"));
        QVERIFY(fileText() != kUntouched);
        QCOMPARE(combo()->currentText(), QStringLiteral("Code"));
        QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral("cpp"));
        QCOMPARE(folders()->entries(), (QStringList{"c:/src", "C:\\Work"}));
        // What the page loads is no edit.
        QVERIFY(!SettingsYaml::get().find("Code")->suffixesText);
        QVERIFY(!SettingsYaml::get().find("Code")->locationsList);
        QVERIFY(!SettingsYaml::get().hasPendingEdits());
        QVERIFY(!SettingsYaml::get().restartNeeded);

        choose(combo(), QStringLiteral("Docs"));
        QCOMPARE(readBack(),
                 (std::vector<StoredTab>{{"Docs", {"txt", "doc"}, {}}, {"Code", {"cpp"}, {"c:/src", "C:\\Work"}}}));
    }

    // A new name is trimmed; an empty or blank one, or one a tab has, is
    // refused with a message that says why, and stays in the field to fix.
    void creatingATab() {
        open();
        markUntouched();

        struct Refused {
            QString typed;
            const char* says;
        };
        const Refused refused[] = {
            {QString(), "needs a name"},
            {QStringLiteral("   "), "blanks alone are no name"},
            {QStringLiteral("Docs"), "There is a tab named \u201cDocs\u201d already"},
            {QStringLiteral("  Code "), "There is a tab named \u201cCode\u201d already"},
        };
        QStringList said;
        for (const Refused& r : refused) {
            typeInto(field(kNewTabNameFieldName), r.typed);
            QTest::mouseClick(button(kCreateTabButtonName), Qt::LeftButton);
            QDialog* message = dialog(kMessageDialogName);
            QVERIFY2(message, qPrintable(r.typed));
            QCOMPARE(message->windowTitle(), QStringLiteral("Cannot create the tab"));
            const QString text = message->findChild<QLabel*>(QString::fromLatin1(kAlertTextName))->text();
            QVERIFY2(text.contains(QString::fromUtf8(r.says)), qPrintable(text));
            said << text;
            QTest::mouseClick(message->findChild<QPushButton*>(QString::fromLatin1(kOkayButtonName)), Qt::LeftButton);
            QVERIFY(!dialog(kMessageDialogName));
            QCOMPARE(field(kNewTabNameFieldName)->text(), r.typed);
            QCOMPARE(comboItems(combo()), (QStringList{QStringLiteral("Docs"), QStringLiteral("Code")}));
            QCOMPARE(SettingsYaml::get().tabs.size(), size_t{2});
            QVERIFY(!SettingsYaml::get().restartNeeded);
            QCOMPARE(fileText(), QString::fromLatin1(kUntouched));
        }
        // Why a second tab of one name is refused: the file holds one entry per name.
        QVERIFY(said[2].contains(QStringLiteral("lose the suffixes and folders")));

        choose(combo(), QStringLiteral("Code"));
        typeInto(field(kNewTabNameFieldName), QStringLiteral("  Work "));
        QTest::mouseClick(button(kCreateTabButtonName), Qt::LeftButton);
        QVERIFY(!dialog(kMessageDialogName));
        QCOMPARE(comboItems(combo()),
                 (QStringList{QStringLiteral("Docs"), QStringLiteral("Code"), QStringLiteral("Work")}));
        QCOMPARE(combo()->currentText(), QStringLiteral("Work"));
        QCOMPARE(field(kSuffixesFieldName)->text(), QString());
        QCOMPARE(folders()->entries(), QStringList());
        QCOMPARE(field(kNewTabNameFieldName)->text(), QString());
        QVERIFY(SettingsYaml::get().restartNeeded);
        QCOMPARE(SettingsYaml::get().tabs.back()->name, std::string("Work"));

        // Names differ in case or inside: both are new.
        for (const char* name : {"work", "Work 2"}) {
            QTest::keyClicks(field(kNewTabNameFieldName), QString::fromLatin1(name));
            QTest::mouseClick(button(kCreateTabButtonName), Qt::LeftButton);
            QVERIFY(!dialog(kMessageDialogName));
        }
        QCOMPARE(comboItems(combo()),
                 (QStringList{QStringLiteral("Docs"), QStringLiteral("Code"), QStringLiteral("Work"),
                              QStringLiteral("work"), QStringLiteral("Work 2")}));

        leave();
        const auto tabs = readBack();
        QCOMPARE(tabs.size(), size_t{5});
        QCOMPARE(tabs[0], (StoredTab{"Docs", {"txt", "doc"}, {}}));
        QCOMPARE(tabs[2].name, std::string("Work"));
        QCOMPARE(tabs[4].name, std::string("Work 2"));
        QVERIFY(tabs[4].suffixes.empty());
    }

    // The question first: "No" keeps everything, the typed name included;
    // "Yes" deletes the shown tab and shows the first one.
    void deletingTheShownTab() {
        open();
        choose(combo(), QStringLiteral("Code"));
        QTest::keyClicks(field(kNewTabNameFieldName), QStringLiteral("Next"));
        markUntouched();

        QTest::mouseClick(button(kDeleteTabButtonName), Qt::LeftButton);
        QDialog* question = dialog(kQuestionDialogName);
        QVERIFY(question);
        QCOMPARE(question->windowTitle(), QStringLiteral("Confirm delete"));
        QCOMPARE(question->findChild<QLabel*>(QString::fromLatin1(kAlertTextName))->text(),
                 QStringLiteral("Are you sure you wish to delete the current tab?"));
        QTest::keyClick(question, Qt::Key_Escape);
        QVERIFY(question->isVisible());
        QCOMPARE(SettingsYaml::get().tabs.size(), size_t{2});
        QTest::mouseClick(question->findChild<QPushButton*>(QString::fromLatin1(kNoButtonName)), Qt::LeftButton);
        QCOMPARE(comboItems(combo()), (QStringList{QStringLiteral("Docs"), QStringLiteral("Code")}));
        QCOMPARE(combo()->currentText(), QStringLiteral("Code"));
        QCOMPARE(field(kNewTabNameFieldName)->text(), QStringLiteral("Next"));
        QCOMPARE(SettingsYaml::get().tabs.size(), size_t{2});
        QVERIFY(!SettingsYaml::get().restartNeeded);
        QCOMPARE(fileText(), QString::fromLatin1(kUntouched));

        QTest::mouseClick(button(kDeleteTabButtonName), Qt::LeftButton);
        question = dialog(kQuestionDialogName);
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton*>(QString::fromLatin1(kYesButtonName)), Qt::LeftButton);
        QCOMPARE(comboItems(combo()), QStringList{QStringLiteral("Docs")});
        QCOMPARE(combo()->currentText(), QStringLiteral("Docs"));
        QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral("txt, doc"));
        QCOMPARE(field(kNewTabNameFieldName)->text(), QString());
        QVERIFY(SettingsYaml::get().restartNeeded);
        QVERIFY(!fileText().contains(QStringLiteral("Code")));
        QCOMPARE(readBack(), (std::vector<StoredTab>{{"Docs", {"txt", "doc"}, {}}}));
    }

    void theLastTabIsNotDeleted() {
        tree_->file("settings.yaml", settingsYaml({{"Only", {}, {"c:/only"}}}));
        open();
        // The folders of the first fill are shown, not passed to the store.
        QCOMPARE(folders()->entries(), QStringList{"c:/only"});
        QVERIFY(!SettingsYaml::get().hasPendingEdits());
        markUntouched();
        QTest::keyClicks(field(kNewTabNameFieldName), QStringLiteral("Kept"));
        QTest::mouseClick(button(kDeleteTabButtonName), Qt::LeftButton);
        QVERIFY(!dialog(kQuestionDialogName));
        QDialog* message = dialog(kMessageDialogName);
        QVERIFY(message);
        QCOMPARE(message->windowTitle(), QStringLiteral("No no..."));
        QCOMPARE(message->findChild<QLabel*>(QString::fromLatin1(kAlertTextName))->text(),
                 QStringLiteral("Cannot delete all tabs, first create another tab"));
        QVERIFY(!message->close());
        QVERIFY(message->isVisible());
        QTest::mouseClick(message->findChild<QPushButton*>(QString::fromLatin1(kOkayButtonName)), Qt::LeftButton);
        QVERIFY(!message->isVisible());
        QCOMPARE(comboItems(combo()), QStringList{QStringLiteral("Only")});
        QCOMPARE(field(kNewTabNameFieldName)->text(), QStringLiteral("Kept"));
        QCOMPARE(folders()->entries(), QStringList{"c:/only"});
        QCOMPARE(SettingsYaml::get().tabs.size(), size_t{1});
        QVERIFY(!SettingsYaml::get().restartNeeded);
        QCOMPARE(fileText(), QString::fromLatin1(kUntouched));
    }

    // Typed suffixes and the lists' and the switch's changes become pending
    // edits, which every save applies to the very TabDefinition the main
    // window's view holds. A folder's name keeps its commas; the lists are
    // edited by their buttons and by the keys.
    void editsReachTheFileAndTheSharedTab() {
        const std::shared_ptr<TabDefinition> code = SettingsYaml::get().find("Code");
        open();
        choose(combo(), QStringLiteral("Code"));
        typeInto(field(kSuffixesFieldName), QStringLiteral(" CPP , ,h"));
        // Enter puts the field's own text back: the suffixes stay as typed.
        QTest::keyClick(field(kSuffixesFieldName), Qt::Key_Return);
        QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral(" CPP , ,h"));

        // c:/src, C:\Work  ->  "d:\b, with comma", c:/src
        folders()->list()->setCurrentRow(1);
        QTest::mouseClick(folders()->button("removeButton"), Qt::LeftButton);
        QCOMPARE(folders()->entries(), QStringList{"c:/src"});
        typeEntry(folders(), QStringLiteral(" d:\\b, with comma "));
        QCOMPARE(folders()->entries(), (QStringList{"c:/src", " d:\\b, with comma "}));
        QCOMPARE(folders()->list()->currentRow(), 1);
        QVERIFY(!folders()->button("downButton")->isEnabled());
        QTest::mouseClick(folders()->button("upButton"), Qt::LeftButton);
        QCOMPARE(folders()->entries(), (QStringList{" d:\\b, with comma ", "c:/src"}));
        // The keys: Alt+Down and Alt+Up move, Delete removes, Insert adds, F2 edits.
        QTest::keyClick(folders()->list(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(folders()->entries(), (QStringList{"c:/src", " d:\\b, with comma "}));
        QTest::keyClick(folders()->list(), Qt::Key_Up, Qt::AltModifier);
        QTest::keyClick(folders()->list(), Qt::Key_Insert);
        QLineEdit* line = nullptr;
        QTRY_VERIFY((line = folders()->list()->findChild<QLineEdit*>()) != nullptr && line->isVisible());
        QTest::keyClicks(line, QStringLiteral("e:/gone"));
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_VERIFY(!folders()->list()->findChild<QLineEdit*>() ||
                    !folders()->list()->findChild<QLineEdit*>()->isVisible());
        QCOMPARE(folders()->entries(), (QStringList{" d:\\b, with comma ", "c:/src", "e:/gone"}));
        QTest::keyClick(folders()->list(), Qt::Key_Delete);
        // An entry edited to nothing goes.
        folders()->list()->setCurrentRow(1);
        QTest::keyClick(folders()->list(), Qt::Key_F2);
        QTRY_VERIFY((line = folders()->list()->findChild<QLineEdit*>()) != nullptr && line->isVisible());
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_COMPARE(folders()->entries(), QStringList{" d:\\b, with comma "});
        QCOMPARE(folders()->list()->count(), 1);
        folders()->list()->setCurrentRow(0);
        typeEntry(folders(), QStringLiteral("c:/src"));

        typeEntry(ignore(), QStringLiteral("build, old"));
        typeEntry(ignore(), QStringLiteral(".git"));
        QTest::mouseClick(childFolders(), Qt::LeftButton, {}, QPoint(6, childFolders()->height() / 2));
        QVERIFY(!childFolders()->isChecked());
        QVERIFY(SettingsYaml::get().hasPendingEdits());

        leave();
        QCOMPARE(code->suffixes, (std::vector<std::string>{"CPP", "", "h"}));
        QCOMPARE(code->locations, (std::vector<std::string>{"d:/b, with comma", "c:/src"}));
        QCOMPARE(code->ignore, (std::vector<std::string>{"build, old", ".git"}));
        QVERIFY(!code->childFolders);
        QCOMPARE(readBack(), (std::vector<StoredTab>{{"Docs", {"txt", "doc"}, {}},
                                                     {"Code", {"cpp", "", "h"}, {"d:/b, with comma", "c:/src"}}}));
        const auto again = SettingsYaml::get().find("Code");
        QCOMPARE(again->ignore, (std::vector<std::string>{"build, old", ".git"}));
        QVERIFY(!again->childFolders);
    }

    // The page opens on the tab on screen; a name it does not know (a
    // temporary tab's) opens it on the first.
    void opensOnTheTabOnScreen() {
        SettingsScreen::open(search_, QStringLiteral("Code"));
        page_ = window_->findChild<SettingsScreen*>(QString::fromLatin1(kSettingsScreenName));
        QVERIFY(page_);
        QCOMPARE(combo()->currentText(), QStringLiteral("Code"));
        QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral("cpp"));
        QCOMPARE(folders()->entries(), (QStringList{"c:/src", "C:\\Work"}));
        QVERIFY(!SettingsYaml::get().hasPendingEdits());
        // Its edits go to that tab.
        typeInto(field(kSuffixesFieldName), QStringLiteral("hpp"));
        leave();
        QCOMPARE(readBack()[1], (StoredTab{"Code", {"hpp"}, {"c:/src", "C:\\Work"}}));

        SettingsScreen::open(search_, QStringLiteral("Folder: elsewhere"));
        page_ = window_->findChild<SettingsScreen*>(QString::fromLatin1(kSettingsScreenName));
        QCOMPARE(combo()->currentText(), QStringLiteral("Docs"));
        leave();
    }

    void pickingAFolder() {
        struct Case {
            QStringList before;
            std::optional<QString> picked;
            QStringList after;
        };
        const Case cases[] = {
            {{"c:/data"}, QStringLiteral("C:\\Users\\me\\Music"), {"c:/data", "C:/Users/me/Music"}},
            {{}, QStringLiteral("C:\\Users\\me\\Music"), {"C:/Users/me/Music"}},
            {{"c:/data"}, QStringLiteral("C:/Music [live], 2020"), {"c:/data", "C:/Music [live], 2020"}},
            {{"c:/data"}, std::nullopt, {"c:/data"}},
        };
        open();
        int asked = 0;
        QWidget* askedOver = nullptr;
        for (const Case& c : cases) {
            SettingsScreen::setFolderPicker([&](QWidget* parent) {
                ++asked;
                askedOver = parent;
                return c.picked;
            });
            folders()->setEntries(c.before);
            QTest::mouseClick(folders()->button("pickButton"), Qt::LeftButton);
            QCOMPARE(folders()->entries(), c.after);
            if (c.picked) {
                std::vector<std::string> after;
                for (const QString& e : c.after) after.push_back(e.toStdString());
                QCOMPARE(SettingsYaml::get().find("Docs")->locationsList, std::optional(after));
            }
        }
        QCOMPARE(asked, 4);
        QVERIFY(window_->isAncestorOf(askedOver));

        leave();
        QCOMPARE(readBack()[0], (StoredTab{"Docs", {"txt", "doc"}, {"c:/data", "C:/Music [live], 2020"}}));
    }

    // The keyboard on the page: Enter in "New Tab Name" creates the tab as the
    // button does; Escape acts as the back arrow, but not while a question is open.
    void keyboardCreatesAndLeaves() {
        QPointer<SettingsScreen> page = open();
        QLineEdit* name = field(kNewTabNameFieldName);
        QTest::keyClicks(name, QStringLiteral("Work"));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(comboItems(combo()),
                 (QStringList{QStringLiteral("Docs"), QStringLiteral("Code"), QStringLiteral("Work")}));
        QCOMPARE(SettingsYaml::get().tabs.back()->name, std::string("Work"));
        QCOMPARE(name->text(), QString());

        // A long name is cut in the drop-down, whose width stays.
        const int width = combo()->width();
        QTest::keyClicks(name, QString(80, QLatin1Char('L')));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(combo()->currentData().toString(), QString(80, QLatin1Char('L')));
        QCOMPARE(combo()->width(), width);

        QTest::mouseClick(button(kDeleteTabButtonName), Qt::LeftButton);
        QDialog* question = dialog(kQuestionDialogName);
        QVERIFY(question);
        QTest::keyClick(field(kSuffixesFieldName), Qt::Key_Escape);
        QVERIFY(page);
        QVERIFY(page->isVisible());
        QTest::mouseClick(question->findChild<QPushButton*>(QString::fromLatin1(kNoButtonName)), Qt::LeftButton);

        QTest::keyClick(field(kSuffixesFieldName), Qt::Key_Escape);
        QTRY_VERIFY(!page);
        QCOMPARE(readBack().back().name, std::string(80, 'L'));
    }

    // The back arrow saves with the restart check: the main window hears of
    // it only after the file was written, and the page is gone.
    void leavingSavesThenTellsTheMainWindow() {
        QPointer<SettingsScreen> page = open();
        typeInto(field(kSuffixesFieldName), QStringLiteral("md"));
        markUntouched();
        int told = 0;
        QString fileWhenTold;
        SettingsYaml::setMainTabBar([&] {
            ++told;
            fileWhenTold = fileText();
        });

        QTest::mouseClick(page->findChild<QToolButton*>(QString::fromLatin1(kSettingsBackName)), Qt::LeftButton);
        QCOMPARE(told, 1);
        QVERIFY(fileWhenTold != kUntouched);
        QVERIFY(fileWhenTold.contains(QRegularExpression(QStringLiteral("\\bmd\\b"))));
        QVERIFY(!page || !page->isVisible());
        QTRY_VERIFY(!page);
        QCOMPARE(QApplication::focusWidget(), search_);

        // A page opened again reads the store afresh; leaving it unchanged
        // still tells the main window, which decides about a restart.
        open();
        QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral("md"));
        leave();
        QCOMPARE(told, 2);
    }

    // From the toolbar's gear to the restart. Leaving after edits of suffixes
    // asks nothing; after a created tab the question comes once the file holds
    // the tab; "No" changes nothing and the next departure asks again; "Yes"
    // starts trovix anew and ends this one with 0 half a second later.
    void restartFlowFromTheMainWindow() {
        MainTabBar& window = openMainWindow();
        QTRY_VERIFY(window.tabContent[0]->listState);

        QVERIFY(openFromToolbar(window));
        QCOMPARE(page_->geometry(), window.rect());
        typeInto(field(kSuffixesFieldName), QStringLiteral("md"));
        leave();
        QTest::qWait(50);
        QVERIFY(!dialog(&window, kQuestionDialogName));

        QVERIFY(openFromToolbar(window));
        const QString work = path("work");
        SettingsScreen::setFolderPicker([&](QWidget*) { return std::optional<QString>(work); });
        QTest::keyClicks(field(kNewTabNameFieldName), QStringLiteral("Work"));
        QTest::mouseClick(button(kCreateTabButtonName), Qt::LeftButton);
        QTest::mouseClick(folders()->button("pickButton"), Qt::LeftButton);
        markUntouched();
        QTest::mouseClick(page_->findChild<QToolButton*>(QString::fromLatin1(kSettingsBackName)), Qt::LeftButton);
        QDialog* question = dialog(&window, kQuestionDialogName);
        QVERIFY(question);
        QCOMPARE(question->windowTitle(), QStringLiteral("Question for you..."));
        QCOMPARE(question->findChild<QLabel*>(QString::fromLatin1(kAlertTextName))->text(),
                 QStringLiteral("Some changes require a program restart. Restart now?"));
        QVERIFY(fileText().contains(QStringLiteral("Work")));
        QVERIFY(fileText().contains(work));
        QTRY_VERIFY(!page_);
        // The main window keeps the tabs it read at start-up.
        QCOMPARE(window.tabController()->count(), 2);
        QTest::keyClick(question, Qt::Key_Escape);
        QVERIFY(!question->close());
        QVERIFY(question->isVisible());
        QTest::mouseClick(question->findChild<QPushButton*>(QString::fromLatin1(kNoButtonName)), Qt::LeftButton);
        QTest::qWait(600);
        QVERIFY(requests_->empty());
        QVERIFY(SettingsYaml::get().restartNeeded);

        // Nothing changed on this visit, yet the restart is still pending.
        QVERIFY(openFromToolbar(window));
        leave();
        question = dialog(&window, kQuestionDialogName);
        QVERIFY(question);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(question->findChild<QPushButton*>(QString::fromLatin1(kYesButtonName)), Qt::LeftButton);
        QCOMPARE(*requests_, std::vector<std::string>{"start"});
        QTRY_COMPARE(*requests_, (std::vector<std::string>{"start", "exit 0"}));
        QVERIFY(clock.elapsed() >= 450);
    }

    // Leaving the page after a tab's suffixes or folders changed clears the
    // tab in the cache (memory and file): the tab on screen rescans at once,
    // a tab with a view elsewhere when it is shown, one without a view at its
    // first search. A tab whose scope stayed keeps its entries.
    void scopeEditsApplyWhenThePageIsLeft() {
        MainTabBar& window = openMainWindow({{"More", {"txt"}, {tree_->path("more")}}});
        ListViewBuilderState* docs = shownView(window, 0);
        QVERIFY(docs);
        QCOMPARE(shownNames(*docs), QStringList{QStringLiteral("a.txt")});
        window.tabController()->setCurrentIndex(1);
        ListViewBuilderState* code = shownView(window, 1);
        QVERIFY(code);
        QCOMPARE(shownNames(*code), QStringList{QStringLiteral("x.h")});
        window.tabController()->setCurrentIndex(0);
        tree_->file("More.json", "[]");  // an earlier run's entries of More: none
        tree_->file("code/y.txt", "x");
        const std::string codeCache = tree_->read("Code.json");

        // Docs (on screen) and More (no view yet) change; Code does not.
        QVERIFY(openFromToolbar(window));
        typeInto(field(kSuffixesFieldName), QStringLiteral("md"));
        folders()->list()->setCurrentRow(0);
        QTest::mouseClick(folders()->button("removeButton"), Qt::LeftButton);
        typeEntry(folders(), path("docs"));
        typeEntry(folders(), path("more"));
        choose(combo(), QStringLiteral("More"));
        typeInto(field(kSuffixesFieldName), QStringLiteral("txt, md"));
        QSignalSpy docsShown(docs, &ListViewBuilderState::resultShown);
        leave();
        QCOMPARE(window.tabContent[0]->mytabdef, SettingsYaml::get().find("Docs"));
        QVERIFY(!tree_->exists("More.json"));
        QCOMPARE(tree_->read("Code.json"), codeCache);
        QTRY_VERIFY_WITH_TIMEOUT(docsShown.count() > 0 && !docs->searching(), 10000);
        QCOMPARE(shownNames(*docs), (QStringList{QStringLiteral("b.md"), QStringLiteral("c.md")}));
        QVERIFY(tree_->read("Docs.json").find("c.md") != std::string::npos);

        window.tabController()->setCurrentIndex(2);
        ListViewBuilderState* more = shownView(window, 2);
        QVERIFY(more);
        QCOMPARE(shownNames(*more), (QStringList{QStringLiteral("c.md"), QStringLiteral("d.txt")}));

        // Code changes while its view is not on screen: it searches anew when shown.
        QVERIFY(openFromToolbar(window));
        choose(combo(), QStringLiteral("Code"));
        typeInto(field(kSuffixesFieldName), QStringLiteral("h, txt"));
        leave();
        QVERIFY(!tree_->exists("Code.json"));
        QSignalSpy codeShown(code, &ListViewBuilderState::resultShown);
        QTest::qWait(50);
        QCOMPARE(codeShown.count(), 0);
        window.tabController()->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(codeShown.count() > 0 && !code->searching(), 10000);
        QCOMPARE(shownNames(*code), (QStringList{QStringLiteral("x.h"), QStringLiteral("y.txt")}));
        QVERIFY(requests_->empty());
    }

    // A save that cannot write says so, with advice that fits the cause;
    // leaving the page then asks whether to stay, with what was typed, or
    // to leave without saving. A folder where settings.yaml belongs makes
    // the write fail for root as well (the new file cannot be renamed over
    // a folder).
    void aFailedSaveIsShownAndThePageStays() {
        QPointer<SettingsScreen> page = open();
        int told = 0;
        SettingsYaml::setMainTabBar([&] { ++told; });
        (void)SettingsYaml::get();
        QVERIFY(QFile::remove(path("settings.yaml")));
        tree_->file("settings.yaml/inside", "x");
        auto* notice = page->findChild<QLabel*>(QString::fromLatin1(kSettingsNoticeName));
        QVERIFY(notice && !notice->isVisible());

        // A change of tab saves: its first failure shows a message ...
        typeInto(field(kSuffixesFieldName), QStringLiteral("md"));
        choose(combo(), QStringLiteral("Code"));
        QDialog* message = dialog(kMessageDialogName);
        QVERIFY(message);
        QCOMPARE(message->windowTitle(), QStringLiteral("Settings not saved"));
        const QString said = message->findChild<QLabel*>(QString::fromLatin1(kAlertTextName))->text();
        QVERIFY2(said.contains(QStringLiteral("could not write settings.yaml: ")), qPrintable(said));
        QVERIFY2(said.contains(qtext(std::filesystem::current_path().string())), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("is a folder, not a file")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("writable")), qPrintable(said));
        QTest::mouseClick(message->findChild<QPushButton*>(QString::fromLatin1(kOkayButtonName)), Qt::LeftButton);
        QVERIFY(notice->isVisible());
        QVERIFY(notice->text().contains(QStringLiteral("could not write settings.yaml")));
        QVERIFY(page->hasUnsavedEdits());

        // ... the next one is kept in view by the notice alone.
        choose(combo(), QStringLiteral("Docs"));
        QVERIFY(!dialog(kMessageDialogName));
        QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral("md"));

        // Leaving fails and asks, the keyboard on "Stay"; Escape and the
        // back arrow ask again each time, and "Stay" keeps the typed text.
        typeInto(field(kSuffixesFieldName), QStringLiteral("pdf"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 0)
                QTest::mouseClick(page->findChild<QToolButton*>(QString::fromLatin1(kSettingsBackName)),
                                  Qt::LeftButton);
            else
                QTest::keyClick(field(kSuffixesFieldName), Qt::Key_Escape);
            QDialog* question = dialog(kChoiceDialogName);
            QVERIFY(question);
            QCOMPARE(question->windowTitle(), QStringLiteral("Settings not saved"));
            QVERIFY(question->findChild<QLabel*>(QString::fromLatin1(kAlertTextName))
                        ->text()
                        .contains(QStringLiteral("is a folder, not a file")));
            QTRY_COMPARE(question->focusWidget(),
                         question->findChild<QPushButton*>(QString::fromLatin1(kStayButtonName)));
            QVERIFY(page && page->isVisible() && !page->isLeft());
            QTest::keyClick(question->focusWidget(), Qt::Key_Return);
            QTRY_VERIFY(!dialog(kChoiceDialogName));
            QVERIFY(page && page->isVisible() && !page->isLeft());
            QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral("pdf"));
        }
        QCOMPARE(told, 0);
        QCOMPARE(tree_->read("settings.yaml/inside"), std::string("x"));

        // Once the way is free, the back arrow saves and leaves.
        std::filesystem::remove_all(tree_->root() / "settings.yaml");
        leave();
        QCOMPARE(told, 1);
        QCOMPARE(readBack()[0], (StoredTab{"Docs", {"pdf"}, {}}));
    }

    // The way out of a page that cannot save: "Leave Without Saving" closes
    // it with the edits in effect and settings.yaml as it was, and asks no
    // restart question.
    void leavingWithoutSaving() {
        QPointer<SettingsScreen> page = open();
        int told = 0;
        SettingsYaml::setMainTabBar([&] { ++told; });
        (void)SettingsYaml::get();
        QVERIFY(QFile::remove(path("settings.yaml")));
        tree_->file("settings.yaml/inside", "x");
        typeInto(field(kSuffixesFieldName), QStringLiteral("pdf"));
        QTest::mouseClick(page->findChild<QToolButton*>(QString::fromLatin1(kSettingsBackName)), Qt::LeftButton);
        QDialog* question = dialog(kChoiceDialogName);
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton*>(QString::fromLatin1(kLeaveUnsavedButtonName)),
                          Qt::LeftButton);
        QTRY_VERIFY(!page);
        QVERIFY(!dialog(kChoiceDialogName) && !dialog(kMessageDialogName));
        QCOMPARE(told, 0);
        QCOMPARE(SettingsYaml::get().find("Docs")->suffixes, std::vector<std::string>{"pdf"});
        QCOMPARE(tree_->read("settings.yaml/inside"), std::string("x"));
    }

    // The advice after a failed save fits what is in the way.
    void adviceFitsTheFailure() {
        namespace fs = std::filesystem;
        const fs::path folder = tree_->root() / "data";
        fs::create_directories(folder);
        struct Case {
            const char* what;
            std::function<void()> arrange;
            std::string cause;
            const char* says;
        };
        const Case cases[] = {
            {"a folder in its place", [&] { fs::create_directories(folder / "settings.yaml"); }, "whatever",
             "is a folder, not a file"},
#ifndef _WIN32  // no FIFOs there
            {"a FIFO in its place", [&] { QVERIFY(mkfifo((folder / "settings.yaml").c_str(), 0600) == 0); },
             "it is not a regular file", "not a regular file"},
#endif
            {"the folder gone", [&] { fs::remove_all(folder); }, errnoText(ENOENT), "no longer there"},
#ifdef _WIN32  // the advice in Windows' own terms, no POSIX command
            {"no permission", []{}, errnoText(EACCES), "Clear \u201cRead-only\u201d in the Properties"},
            {"no permission, the folder", []{}, errnoText(EACCES), "Security tab"},
            {"a write-protected disk", []{}, errnoText(EROFS), "Read-only"},
#else
            {"no permission", [] {}, errnoText(EACCES), "chmod u+w"},
            {"a read-only file system", [] {}, errnoText(EROFS), "mounted read-only"},
#endif
            {"a full disk", [] {}, errnoText(ENOSPC), "is full"},
            {"something else", [] {}, "Input/output error", "can be written"},
        };
        for (const Case& c : cases) {
            fs::remove_all(folder);
            fs::create_directories(folder);
            c.arrange();
            const QString advice = saveFailureAdvice(folder, c.cause);
            QVERIFY2(advice.contains(QString::fromUtf8(c.says)),
                     qPrintable(QString::fromLatin1(c.what) + ": " + advice));
            QVERIFY2(advice.contains(qtext(folder.string())), c.what);
#ifdef _WIN32
            QVERIFY2(!advice.contains(QStringLiteral("chmod")), c.what);
#endif
        }
    }

    // After a failed read the page says so at its top, and the first save asks
    // before it replaces the file. "Yes" keeps the file as settings.yaml.bak
    // and writes; "No" writes nothing for the rest of the page's life (the
    // edits apply in memory) and leaving then writes nothing and asks no
    // restart question. The question comes from a change of tab or from the
    // back arrow, whichever saves first.
    void anUnreadableSettingsFileIsReplacedOnlyWhenAllowed() {
        const std::string broken =
            "tabs:\n  Docs:\n    suffixes: [txt]\n    locations: []\n  Code:\n    suffixes: 7\n    locations: []\n";
        struct Case {
            bool firstSaveByTabChange;
            bool replace;
        };
        const Case cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
        for (const Case& c : cases) {
            const QByteArray label =
                QByteArray(c.firstSaveByTabChange ? "tab change" : "back") + (c.replace ? ", Yes" : ", No");
            tree_->file("settings.yaml", broken);
            std::filesystem::remove(tree_->root() / "settings.yaml.bak");
            SettingsYaml::reset();
            int told = 0;
            SettingsYaml::setMainTabBar([&] { ++told; });
            SettingsYaml::get().restartNeeded = true;
            const QString failure = qtext(SettingsYaml::get().readFailure());
            QVERIFY(!failure.isEmpty());

            QPointer<SettingsScreen> page = open();
            auto* notice = page->findChild<QLabel*>(QString::fromLatin1(kSettingsNoticeName));
            QVERIFY(notice->isVisible());
            QVERIFY2(notice->text().contains(failure), label);
            QVERIFY(notice->text().contains(QStringLiteral("asks before it replaces settings.yaml")));
            typeInto(field(kSuffixesFieldName), QStringLiteral("md"));

            if (c.firstSaveByTabChange)
                choose(combo(), QStringLiteral("Docs"));
            else
                QTest::mouseClick(page->findChild<QToolButton*>(QString::fromLatin1(kSettingsBackName)),
                                  Qt::LeftButton);
            QDialog* question = dialog(kQuestionDialogName);
            QVERIFY2(question, label);
            QVERIFY(page->isVisible());
            QCOMPARE(question->windowTitle(), QStringLiteral("Replace the unreadable settings file?"));
            const QString asked = question->findChild<QLabel*>(QString::fromLatin1(kAlertTextName))->text();
            QVERIFY2(asked.contains(failure) && asked.contains(QStringLiteral("kept as settings.yaml.bak")),
                     qPrintable(asked));
            QCOMPARE(qtext(tree_->read("settings.yaml")), qtext(broken));
            QTest::mouseClick(
                question->findChild<QPushButton*>(QString::fromLatin1(c.replace ? kYesButtonName : kNoButtonName)),
                Qt::LeftButton);

            if (c.firstSaveByTabChange) {
                // The page goes on with the edit in the fields; later saves ask nothing.
                QVERIFY(page->isVisible());
                QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral("md"));
                QCOMPARE(notice->text().contains(QStringLiteral("Nothing is written")), !c.replace);
                typeInto(field(kSuffixesFieldName), QStringLiteral("md, pdf"));
                QCOMPARE(page->hasUnsavedEdits(), c.replace);  // after "No" there is nothing to save
                typeInto(field(kSuffixesFieldName), QStringLiteral("md"));
                QTest::keyClicks(field(kNewTabNameFieldName), QStringLiteral("New"));
                QTest::mouseClick(button(kCreateTabButtonName), Qt::LeftButton);
                QVERIFY(!dialog(kQuestionDialogName));
                QCOMPARE(combo()->currentText(), QStringLiteral("New"));
                leave();
                QVERIFY(!dialog(kQuestionDialogName));
            }
            QTRY_VERIFY2(!page, label);
            QCOMPARE(SettingsYaml::get().find("Docs")->suffixes, std::vector<std::string>{"md"});
            if (c.replace) {
                QCOMPARE(qtext(tree_->read("settings.yaml.bak")), qtext(broken));
                QCOMPARE(told, 1);
                const auto tabs = readBack();
                QCOMPARE(tabs.front(), (StoredTab{"Docs", {"md"}, {}}));
                QCOMPARE(tabs.size(), size_t{c.firstSaveByTabChange ? 2u : 1u});
            } else {
                QCOMPARE(qtext(tree_->read("settings.yaml")), qtext(broken));
                QVERIFY(!tree_->exists("settings.yaml.bak"));
                QCOMPARE(told, 0);
            }
        }
    }

    // Closing the main window with the page open: nothing unsaved, it closes;
    // else it asks. "Yes" saves as the back arrow does (without the restart
    // question: trovix is ending), "No" drops the edits, "Cancel" goes back
    // to the page; a failed save keeps the window and the page open.
    void closingTheWindowWithThePageOpen() {
        struct Case {
            const char* typed;  // into the suffixes field; null: nothing
            const char* answer;
            bool saveFails;
            bool closes;
            std::vector<std::string> suffixes;  // of Docs in the file afterwards
        };
        const Case cases[] = {
            {nullptr, nullptr, false, true, {"txt"}},         {"md", kYesButtonName, false, true, {"md"}},
            {"md", kNoButtonName, false, true, {"txt"}},      {"md", kYesButtonName, true, false, {"txt"}},
            {"md", kCancelButtonName, false, false, {"txt"}},
        };
        for (const Case& c : cases) {
            MainTabBar& window = openMainWindow();
            QVERIFY(shownView(window, 0));
            SettingsYaml::get().restartNeeded = true;
            QVERIFY(openFromToolbar(window));
            if (c.typed) typeInto(field(kSuffixesFieldName), QString::fromLatin1(c.typed));
            const std::string before = tree_->read("settings.yaml");
            if (c.saveFails) {
                std::filesystem::remove(tree_->root() / "settings.yaml");
                tree_->file("settings.yaml/inside", "x");
            }

            const bool closedAtOnce = window.close();
            QCOMPARE(closedAtOnce, c.answer == nullptr);
            if (c.answer) {
                QDialog* question = dialog(&window, kChoiceDialogName);
                QVERIFY(question);
                QCOMPARE(question->windowTitle(), QStringLiteral("Save the settings?"));
                QStringList buttons;
                for (auto* b : question->findChildren<QPushButton*>()) buttons << b->text();
                QCOMPARE(buttons, (QStringList{"Yes", "No", "Cancel"}));
                // The keyboard starts on the answer that loses nothing.
                QTRY_COMPARE(question->focusWidget(),
                             question->findChild<QPushButton*>(QString::fromLatin1(kCancelButtonName)));
                QVERIFY(window.isVisible());
                QTest::mouseClick(question->findChild<QPushButton*>(QString::fromLatin1(c.answer)), Qt::LeftButton);
            }
            if (c.answer == kCancelButtonName) {
                QVERIFY(!dialog(&window, kMessageDialogName));
                QVERIFY(window.isVisible());
                QVERIFY(page_ && page_->isVisible() && !page_->isLeft());
                QCOMPARE(field(kSuffixesFieldName)->text(), QString::fromLatin1(c.typed));
                QCOMPARE(tree_->read("settings.yaml"), before);
                QVERIFY(!window.close());
                QTest::mouseClick(
                    dialog(&window, kChoiceDialogName)->findChild<QPushButton*>(QString::fromLatin1(kNoButtonName)),
                    Qt::LeftButton);
                QTRY_VERIFY(!window.isVisible());
                QCOMPARE(readBack()[0].suffixes, c.suffixes);
            } else if (c.closes) {
                QTRY_VERIFY(!window.isVisible());
                QTRY_VERIFY(!page_);
                QVERIFY(!dialog(&window, kQuestionDialogName));  // no restart question on the way out
                QCOMPARE(readBack()[0].suffixes, c.suffixes);
            } else {
                QDialog* message = dialog(&window, kChoiceDialogName);
                QVERIFY(message);
                QCOMPARE(message->windowTitle(), QStringLiteral("Settings not saved"));
                QTest::mouseClick(message->findChild<QPushButton*>(QString::fromLatin1(kStayButtonName)),
                                  Qt::LeftButton);
                QVERIFY(window.isVisible());
                QVERIFY(page_ && page_->isVisible());
                QCOMPARE(field(kSuffixesFieldName)->text(), QString::fromLatin1(c.typed));
                std::filesystem::remove_all(tree_->root() / "settings.yaml");
                tree_->file("settings.yaml", before);
                // The next close asks again; "No" then closes without the edit.
                QVERIFY(!window.close());
                QDialog* question = dialog(&window, kChoiceDialogName);
                QVERIFY(question);
                QTest::mouseClick(question->findChild<QPushButton*>(QString::fromLatin1(kNoButtonName)),
                                  Qt::LeftButton);
                QTRY_VERIFY(!window.isVisible());
                QCOMPARE(readBack()[0].suffixes, c.suffixes);
            }
            QVERIFY(requests_->empty());
            app_.reset();
            ListViewBuilderState::searchPool().waitForDone();
            SettingsYaml::reset();
        }
    }

    // The page makes a tab a catalog: the switch puts the catalog's file
    // (picked with the file dialog) and its map in the place of the folders;
    // leaving it, the view reads the catalog with its paths mapped, and the
    // cache file of the folders it scanned goes. Switched back, it scans
    // again, and the map stays in the file for another time.
    void makingATabACatalog() {
        MainTabBar& window = openMainWindow();
        ListViewBuilderState* docs = shownView(window, 0);
        QVERIFY(docs);
        QCOMPARE(shownNames(*docs), QStringList{QStringLiteral("a.txt")});
        QTRY_VERIFY(tree_->exists("Docs.json"));
        // The server's catalog: its paths are those of /srv/docs there.
        tree_->file("server/Docs.json",
                    R"([{"filename":"","path":"/srv/docs","size":" ","datetime":" "},)"
                    R"({"filename":"far.txt","path":"/srv/docs/x","size":"3","datetime":"2026-12-01"},)"
                    R"({"filename":"far.md","path":"/srv/docs/x","size":"3","datetime":"2026-12-01"}])");

        QVERIFY(openFromToolbar(window));
        auto* box = page_->findChild<QCheckBox*>(QString::fromLatin1(kCatalogBoxName));
        QVERIFY(box && !box->isChecked());
        QVERIFY(folders()->isVisible());
        QVERIFY(!field(kCatalogFieldName)->isVisible());
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->isChecked());
        QVERIFY(!folders()->isVisible() && !childFolders()->isVisible() && !ignore()->isVisible());
        QVERIFY(field(kCatalogFieldName)->isVisible());
        QVERIFY(field(kSuffixesFieldName)->isVisible());  // the suffixes filter a catalog too

        int asked = 0;
        SettingsScreen::setFilePicker([&](QWidget*) {
            ++asked;
            return std::optional(path("server/Docs.json"));
        });
        QTest::mouseClick(button(kCatalogPickName), Qt::LeftButton);
        QCOMPARE(asked, 1);
        QCOMPARE(field(kCatalogFieldName)->text(), path("server/Docs.json"));

        auto* map = page_->findChild<MapEditor*>(QString::fromLatin1(kMapEditorName));
        QVERIFY(map);
        QTest::mouseClick(map->button("addMappingButton"), Qt::LeftButton);
        QTableWidget* table = map->table();
        QTRY_VERIFY(table->findChild<QLineEdit*>() && table->findChild<QLineEdit*>()->isVisible());
        QTest::keyClicks(table->findChild<QLineEdit*>(), QStringLiteral("/srv/docs"));
        QTest::keyClick(table->findChild<QLineEdit*>(), Qt::Key_Tab);  // on to the other side
        QTRY_VERIFY(table->findChild<QLineEdit*>() && table->findChild<QLineEdit*>()->isVisible());
        QTest::keyClicks(table->findChild<QLineEdit*>(), QStringLiteral("/mnt/nas/docs"));
        QTest::keyClick(table->findChild<QLineEdit*>(), Qt::Key_Return);
        using Map = std::vector<std::pair<std::string, std::string>>;
        QTRY_COMPARE(map->entries(), (Map{{"/srv/docs", "/mnt/nas/docs"}}));

        QSignalSpy shown(docs, &ListViewBuilderState::resultShown);
        leave();
        const std::string file = tree_->read("settings.yaml");
        QVERIFY2(file.find("    catalog: '" + tree_->path("server/Docs.json") +
                           "'\n    map: \n"
                           "      /srv/docs: '/mnt/nas/docs'\n") != std::string::npos,
                 file.c_str());
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() > 0 && !docs->searching(), 10000);
        QTRY_COMPARE(docs->model().rowCount(), 2);  // the folder entry and far.txt: the suffixes filter
        QCOMPARE(QString::fromStdString(entryPath(docs->model().entry(1))), QStringLiteral("/mnt/nas/docs/x/far.txt"));
        QVERIFY(!tree_->exists("Docs.json"));  // the scan's cache file is no answer now
        QVERIFY(docs->catalog() != nullptr);

        // Back to scanning its folders.
        QVERIFY(openFromToolbar(window));
        box = page_->findChild<QCheckBox*>(QString::fromLatin1(kCatalogBoxName));
        QVERIFY(box->isChecked());
        QCOMPARE(field(kCatalogFieldName)->text(), path("server/Docs.json"));
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(folders()->isVisible());
        leave();
        QTRY_VERIFY_WITH_TIMEOUT(!docs->searching() && shownNames(*docs) == QStringList{QStringLiteral("a.txt")},
                                 10000);
        QVERIFY(tree_->read("settings.yaml").find("catalog") == std::string::npos);
        QVERIFY(tree_->read("settings.yaml").find("/srv/docs: '/mnt/nas/docs'") != std::string::npos);
        QCOMPARE(tree_->read("server/Docs.json").find("far.txt") != std::string::npos, true);  // never written
        SettingsScreen::setFilePicker({});
    }

    // A save of the page keeps what it does not edit: a catalog tab's
    // catalog, map and recheck, a recheck of a tab of folders, and the keys
    // trovix does not read.
    void savingKeepsCatalogsRechecksAndOtherKeys() {
        tree_->file("settings.yaml",
                    "tabs:\n"
                    "  Docs:\n"
                    "    suffixes: [txt]\n"
                    "    locations: [/docs]\n"
                    "    recheck: 2 h\n"
                    "    colour: 'green'\n"
                    "  Nas:\n"
                    "    catalog: //nas/trovix/Projects.json\n"
                    "    map:\n"
                    "      /srv: Z:/srv\n"
                    "    recheck: never\n"
                    "theme: dark\n");
        open();
        typeInto(field(kSuffixesFieldName), QStringLiteral("txt, md"));
        choose(combo(), QStringLiteral("Nas"));
        auto* box = page_->findChild<QCheckBox*>(QString::fromLatin1(kCatalogBoxName));
        QVERIFY(box->isChecked());
        QCOMPARE(field(kCatalogFieldName)->text(), QStringLiteral("//nas/trovix/Projects.json"));
        auto* map = page_->findChild<MapEditor*>(QString::fromLatin1(kMapEditorName));
        using Map = std::vector<std::pair<std::string, std::string>>;
        QCOMPARE(map->entries(), (Map{{"/srv", "Z:/srv"}}));
        typeInto(field(kSuffixesFieldName), QStringLiteral("pdf"));
        leave();
        QCOMPARE(tree_->read("settings.yaml"), std::string("author: 'Velmora'\n"
                                                           "tabs: \n"
                                                           "  Docs: \n"
                                                           "    suffixes: \n"
                                                           "      - 'txt'\n"
                                                           "      - 'md'\n"
                                                           "    locations: \n"
                                                           "      - '/docs'\n"
                                                           "    recheck: '2 h'\n"
                                                           "    colour: 'green'\n"
                                                           "  Nas: \n"
                                                           "    suffixes: \n"
                                                           "      - 'pdf'\n"
                                                           "    locations: []\n"
                                                           "    catalog: '//nas/trovix/Projects.json'\n"
                                                           "    map: \n"
                                                           "      /srv: 'Z:/srv'\n"
                                                           "    recheck: 'never'\n"
                                                           "\n"
                                                           "ignore: []\n"
                                                           "theme: 'dark'\n"));
    }

    // A catalog's map is a few rows: its table is as tall as they are (two at
    // the least, eight at the most, then it scrolls), with what the map does
    // written above it, and the room the page has left goes below, not into
    // empty rows.
    void theMapIsAsTallAsItsRows() {
        tree_->file("settings.yaml",
                    "tabs:\n"
                    "  Nas:\n"
                    "    catalog: //nas/trovix/Projects.json\n"
                    "    map:\n"
                    "      /srv: Z:/srv\n");
        window_->resize(1000, 900);
        open();
        auto* map = page_->findChild<MapEditor*>(QString::fromLatin1(kMapEditorName));
        QVERIFY(map && map->isVisible());
        QTableWidget* table = map->table();
        auto* hint = page_->findChild<QLabel*>(QString::fromLatin1(kMapHintName));
        QVERIFY(hint && hint->isVisible());
        const auto top = [&](QWidget* w) { return w->mapTo(page_, QPoint(0, 0)).y(); };
        QVERIFY(top(hint) + hint->height() <= top(table));
        const int header = table->horizontalHeader()->height();
        const int row = table->verticalHeader()->defaultSectionSize();
        const auto rowsShown = [&] { return (table->viewport()->height() + row / 2) / row; };
        // Every row in sight, whole.
        const auto allInSight = [&] {
            const QRect last = table->visualRect(table->model()->index(table->rowCount() - 1, 0));
            return table->viewport()->rect().contains(last);
        };
        QTRY_COMPARE(rowsShown(), MapEditor::kFewestRows);
        QVERIFY(allInSight());
        QVERIFY(table->height() <= header + MapEditor::kFewestRows * row + 2 * table->frameWidth());
        QVERIFY(!table->verticalScrollBar()->isVisible());
        const QRect note = page_->findChild<QLabel*>(QString::fromLatin1(kSaveNoteName))->geometry();
        QVERIFY(top(table) + table->height() + 3 * row < note.top());  // the room left is below the table

        // It grows a row at a time up to the most it shows, then scrolls.
        for (int rows = 2; rows <= MapEditor::kMostRows + 2; ++rows) {
            QTest::mouseClick(map->button("addMappingButton"), Qt::LeftButton);
            QTRY_VERIFY(table->findChild<QLineEdit*>() && table->findChild<QLineEdit*>()->isVisible());
            QTest::keyClick(table->findChild<QLineEdit*>(), Qt::Key_Escape);
            QCOMPARE(table->rowCount(), rows);
            QTRY_COMPARE(rowsShown(), std::min(rows, MapEditor::kMostRows));
            QTRY_COMPARE(table->verticalScrollBar()->isVisible(), rows > MapEditor::kMostRows);
            if (rows <= MapEditor::kMostRows) QVERIFY(allInSight());
        }
        // Removed, they give their room back.
        table->setCurrentCell(0, 0);
        for (int i = 0; i < MapEditor::kMostRows + 1; ++i) QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(table->rowCount(), 1);
        QTRY_COMPARE(rowsShown(), MapEditor::kFewestRows);
        QVERIFY(top(hint) + hint->height() <= top(table));
    }

private:
    // The real main window over a tree of its own: Docs lists txt files in
    // docs/, Code the h files in code/.
    MainTabBar& openMainWindow(const std::vector<FixtureTab>& moreTabs = {}) {
        for (const char* name : {"docs/a.txt", "docs/b.md", "more/c.md", "more/d.txt", "code/x.h"})
            tree_->file(name, "x");
        std::vector<FixtureTab> tabs = {{"Docs", {"txt"}, {tree_->path("docs")}},
                                        {"Code", {"h"}, {tree_->path("code")}}};
        tabs.insert(tabs.end(), moreTabs.begin(), moreTabs.end());
        tree_->file("settings.yaml", settingsYaml(tabs));
        window_.reset();
        app_ = std::make_unique<MainStateApp>();
        MainTabBar& window = app_->mainWindow();
        window.resize(1000, 640);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) qWarning("main window not exposed");
        return window;
    }

    // The view of tab index once its first result is shown.
    static ListViewBuilderState* shownView(MainTabBar& window, int index) {
        ListViewBuilderState* view = nullptr;
        [&] { QTRY_VERIFY((view = window.tabContent[static_cast<std::size_t>(index)]->listState) != nullptr); }();
        if (!view) return nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!view->searching() && view->model().rowCount() > 0, 10000); }();
        return view;
    }

    SettingsScreen* openFromToolbar(MainTabBar& window) {
        QTest::mouseClick(window.findChild<QToolButton*>(QStringLiteral("settingsButton")), Qt::LeftButton);
        page_ = nullptr;
        for (auto* p : window.findChildren<SettingsScreen*>(QString::fromLatin1(kSettingsScreenName)))
            if (p->isVisible()) page_ = p;
        return page_;
    }

    static QStringList shownNames(const ListViewBuilderState& view) {
        QStringList names;
        const auto& model = view.model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString name = model.data(model.index(row, FileListModel::Name)).toString();
            if (!name.isEmpty()) names << name;
        }
        return names;
    }

    // root / relative, as the page shows a folder.
    QString path(std::string_view relative) const { return qtext(tree_->path(relative)); }

    // settings.yaml as it stands now.
    QString fileText() const {
        if (!tree_->exists("settings.yaml")) return QStringLiteral("<missing settings.yaml>");
        return qtext(tree_->read("settings.yaml"));
    }

    SettingsScreen* open() {
        SettingsScreen::open(search_);
        page_ = window_->findChild<SettingsScreen*>(QString::fromLatin1(kSettingsScreenName));
        return page_;
    }

    void leave() {
        QVERIFY(page_);
        QTest::mouseClick(page_->findChild<QToolButton*>(QString::fromLatin1(kSettingsBackName)), Qt::LeftButton);
        QTRY_VERIFY(!page_);
    }

    // settings.yaml was read; from here on any save shows.
    void markUntouched() {
        (void)SettingsYaml::get();
        tree_->file("settings.yaml", kUntouched);
    }

    QComboBox* combo() const { return page_->findChild<QComboBox*>(QString::fromLatin1(kTabComboName)); }
    EntryListEditor* folders() const {
        return page_->findChild<EntryListEditor*>(QString::fromLatin1(kFoldersListName));
    }
    EntryListEditor* ignore() const { return page_->findChild<EntryListEditor*>(QString::fromLatin1(kIgnoreListName)); }
    QCheckBox* childFolders() const { return page_->findChild<QCheckBox*>(QString::fromLatin1(kChildFoldersName)); }
    QLineEdit* field(const char* name) const { return page_->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) const { return page_->findChild<QPushButton*>(QString::fromLatin1(name)); }

    // The open dialog of that name over the window, if any.
    QDialog* dialog(const char* name) const { return dialog(window_.get(), name); }
    static QDialog* dialog(QWidget* window, const char* name) {
        for (auto* d : window->findChildren<QDialog*>(QString::fromLatin1(name)))
            if (d->isVisible()) return d;
        return nullptr;
    }

    std::unique_ptr<TempTree> tree_;
    std::unique_ptr<FreshStores> stores_;
    std::unique_ptr<QWidget> window_;
    QLineEdit* search_ = nullptr;
    QPointer<SettingsScreen> page_;
    std::unique_ptr<ConsoleCapture> lines_;
    std::shared_ptr<std::vector<std::string>> requests_;
    std::unique_ptr<MainStateApp> app_;
};

QTEST_MAIN(SettingsScreenTest)
#include "settingsscreen_test.moc"
