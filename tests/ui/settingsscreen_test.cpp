// The settings page over a stand-in main window: choosing, creating and
// deleting tabs, editing and picking folders, and leaving the page, each
// checked in the settings.yaml that the page had written. Then the page over
// the real main window: the restart flow, and edits that reach a tab's view.
#include "settings/settingsscreen.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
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
#include "settings/tabselector.h"
#include "settings/tabsettingsstate.h"
#include "settingsfixture.h"
#include "temptree.h"
#include "uitest.h"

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
        for (const char* text :
             {"Settings", "Select Tab: ", "Suffixes", "Folders", "Press the Back arrow to Save your changes"})
            QVERIFY2(labels.contains(QString::fromLatin1(text)), text);
        auto* selectTab = page->findChildren<QLabel*>().at(labels.indexOf(QStringLiteral("Select Tab: ")));
        QVERIFY(selectTab->font().bold());
        auto* note = page->findChild<QLabel*>(QString::fromLatin1(kSaveNoteName));
        QVERIFY(note->font().bold());
        QCOMPARE(note->palette().color(QPalette::WindowText), QColor(Qt::red));

        QCOMPARE(button(kCreateTabButtonName)->text(), QStringLiteral("Create New Tab:"));
        QCOMPARE(button(kDeleteTabButtonName)->text(), QStringLiteral("Delete Current Tab"));
        QCOMPARE(button(kAddFolderButtonName)->text(), QStringLiteral("Add a Folder..."));
        QCOMPARE(button(kAddFolderButtonName)->toolTip(), QStringLiteral("Select a folder to add to the Folders list"));
        QCOMPARE(field(kNewTabNameFieldName)->placeholderText(), QStringLiteral("New Tab Name"));
        QCOMPARE(field(kSuffixesFieldName)->placeholderText(),
                 QStringLiteral("A comma separated list of program suffixes, e.g. txt, doc, docx"));
        QCOMPARE(field(kFoldersFieldName)->placeholderText(),
                 QStringLiteral("A comma separated list of folders, e.g. c:/Users/MyLogin/OneDrive, "
                                "c:/Users/MyLogin/Documents"));

        QCOMPARE(comboItems(combo()), (QStringList{QStringLiteral("Docs"), QStringLiteral("Code")}));
        QCOMPARE(combo()->currentText(), QStringLiteral("Docs"));
        QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral("txt, doc"));
        QCOMPARE(field(kFoldersFieldName)->text(), QString());
        // The first fill is not passed to the store as an edit.
        QVERIFY(!SettingsYaml::get().find("Docs")->suffixesText);
        QVERIFY(!SettingsYaml::get().find("Docs")->locationsText);

        // Tab from the last control goes round to the page's first one.
        button(kDeleteTabButtonName)->setFocus();
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(page->isAncestorOf(QApplication::focusWidget()));
        }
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
        QCOMPARE(field(kFoldersFieldName)->text(), QStringLiteral("c:/src, C:\\Work"));
        QCOMPARE(SettingsYaml::get().find("Code")->locationsText, std::optional<std::string>("c:/src, C:\\Work"));
        QVERIFY(!SettingsYaml::get().find("Docs")->locationsText);
        // A suffixes text set by the page is no edit.
        QVERIFY(!SettingsYaml::get().find("Code")->suffixesText);
        QVERIFY(!SettingsYaml::get().restartNeeded);

        choose(combo(), QStringLiteral("Docs"));
        QCOMPARE(readBack(),
                 (std::vector<StoredTab>{{"Docs", {"txt", "doc"}, {}}, {"Code", {"cpp"}, {"c:/src", "C:/Work"}}}));
    }

    void creatingATab() {
        open();
        markUntouched();

        // An empty name changes nothing.
        QTest::mouseClick(button(kCreateTabButtonName), Qt::LeftButton);
        QCOMPARE(comboItems(combo()), (QStringList{QStringLiteral("Docs"), QStringLiteral("Code")}));
        QCOMPARE(SettingsYaml::get().tabs.size(), size_t{2});
        QVERIFY(!SettingsYaml::get().restartNeeded);
        QCOMPARE(fileText(), QString::fromLatin1(kUntouched));

        choose(combo(), QStringLiteral("Code"));
        QTest::keyClicks(field(kNewTabNameFieldName), QStringLiteral("Work "));
        QTest::mouseClick(button(kCreateTabButtonName), Qt::LeftButton);
        QCOMPARE(comboItems(combo()),
                 (QStringList{QStringLiteral("Docs"), QStringLiteral("Code"), QStringLiteral("Work ")}));
        QCOMPARE(combo()->currentText(), QStringLiteral("Work "));
        QCOMPARE(field(kSuffixesFieldName)->text(), QString());
        QCOMPARE(field(kFoldersFieldName)->text(), QString());
        QCOMPARE(field(kNewTabNameFieldName)->text(), QString());
        QVERIFY(SettingsYaml::get().restartNeeded);
        QCOMPARE(SettingsYaml::get().tabs.back()->name, std::string("Work "));

        // "Work" is another name than "Work ", and a name in use is taken again.
        for (const char* name : {"Work", "Docs"}) {
            QTest::keyClicks(field(kNewTabNameFieldName), QString::fromLatin1(name));
            QTest::mouseClick(button(kCreateTabButtonName), Qt::LeftButton);
        }
        QCOMPARE(comboItems(combo()),
                 (QStringList{QStringLiteral("Docs"), QStringLiteral("Code"), QStringLiteral("Work "),
                              QStringLiteral("Work"), QStringLiteral("Docs")}));
        QCOMPARE(SettingsYaml::get().tabs.size(), size_t{5});
        // The second "Docs" shows the first tab of that name.
        QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral("txt, doc"));

        leave();
        const auto tabs = readBack();
        QCOMPARE(tabs.size(), size_t{4});  // one entry per name
        QCOMPARE(tabs[0], (StoredTab{"Docs", {"txt", "doc"}, {}}));
        QCOMPARE(tabs[2].name, std::string("Work "));
        QCOMPARE(tabs[3].name, std::string("Work"));
        QVERIFY(tabs[3].suffixes.empty());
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
        QCOMPARE(field(kFoldersFieldName)->text(), QStringLiteral("c:/only"));
        QVERIFY(!SettingsYaml::get().find("Only")->locationsText);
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
        QCOMPARE(field(kFoldersFieldName)->text(), QStringLiteral("c:/only"));
        QCOMPARE(SettingsYaml::get().tabs.size(), size_t{1});
        QVERIFY(!SettingsYaml::get().restartNeeded);
        QCOMPARE(fileText(), QString::fromLatin1(kUntouched));
    }

    // Typed suffixes and folders become pending texts, which every save
    // applies to the very TabDefinition the main window's view holds.
    void editsReachTheFileAndTheSharedTab() {
        const std::shared_ptr<TabDefinition> code = SettingsYaml::get().find("Code");
        open();
        choose(combo(), QStringLiteral("Code"));
        typeInto(field(kSuffixesFieldName), QStringLiteral(" CPP , ,h"));
        typeInto(field(kFoldersFieldName), QStringLiteral("c:/a,  d:\\b "));

        // Enter puts the field's own text back: the suffixes stay as typed, the
        // folders text goes to the store once more.
        QTest::keyClick(field(kSuffixesFieldName), Qt::Key_Return);
        QCOMPARE(field(kSuffixesFieldName)->text(), QStringLiteral(" CPP , ,h"));
        SettingsYaml::get().updateFolders("Code", "stale");
        QTest::keyClick(field(kFoldersFieldName), Qt::Key_Return);
        QCOMPARE(field(kFoldersFieldName)->text(), QStringLiteral("c:/a,  d:\\b "));
        QCOMPARE(code->locationsText, std::optional<std::string>("c:/a,  d:\\b "));

        leave();
        QCOMPARE(code->suffixes, (std::vector<std::string>{"CPP", "", "h"}));
        QCOMPARE(code->locations, (std::vector<std::string>{"c:/a", "d:/b"}));
        QCOMPARE(readBack(),
                 (std::vector<StoredTab>{{"Docs", {"txt", "doc"}, {}}, {"Code", {"cpp", "", "h"}, {"c:/a", "d:/b"}}}));
    }

    void pickingAFolder() {
        struct Case {
            const char* before;
            std::optional<QString> picked;
            const char* after;
        };
        const Case cases[] = {
            {"c:/data", QStringLiteral("C:\\Users\\me\\Music"), "c:/data, C:/Users/me/Music"},
            {"", QStringLiteral("C:\\Users\\me\\Music"), "C:/Users/me/Music"},
            {"c:/data", QStringLiteral("C:/Music [live]/2020"), "c:/data, C:/Music [live]/2020"},
            {"c:/data", std::nullopt, "c:/data"},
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
            typeInto(field(kFoldersFieldName), QString::fromLatin1(c.before));
            QTest::mouseClick(button(kAddFolderButtonName), Qt::LeftButton);
            QCOMPARE(field(kFoldersFieldName)->text(), QString::fromLatin1(c.after));
            QCOMPARE(SettingsYaml::get().find("Docs")->locationsText, std::optional<std::string>(c.after));
        }
        QCOMPARE(asked, 4);
        QVERIFY(window_->isAncestorOf(askedOver));

        leave();
        QCOMPARE(readBack()[0], (StoredTab{"Docs", {"txt", "doc"}, {"c:/data"}}));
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
        QTest::mouseClick(button(kAddFolderButtonName), Qt::LeftButton);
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

    // The view holds the store's own TabDefinition: edited suffixes and folders
    // show at its next refresh, without a restart.
    void editsReachTheViewAtItsNextRefresh() {
        MainTabBar& window = openMainWindow();
        ListViewBuilderState* view = nullptr;
        QTRY_VERIFY((view = window.tabContent[0]->listState) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!view->searching() && view->model().rowCount() > 0, 10000);
        QCOMPARE(shownNames(*view), QStringList{QStringLiteral("a.txt")});

        QVERIFY(openFromToolbar(window));
        typeInto(field(kSuffixesFieldName), QStringLiteral("md"));
        typeInto(field(kFoldersFieldName), path("docs") + QStringLiteral(", ") + path("more"));
        leave();
        QCOMPARE(window.tabContent[0]->mytabdef, SettingsYaml::get().find("Docs"));

        QSignalSpy shown(view, &ListViewBuilderState::resultShown);
        QTest::mouseClick(window.findChild<QToolButton*>(QStringLiteral("refreshButton")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() > 0 && !view->searching(), 10000);
        QCOMPARE(shownNames(*view), (QStringList{QStringLiteral("b.md"), QStringLiteral("c.md")}));
        QVERIFY(requests_->empty());
    }

private:
    // The real main window over a tree of its own: Docs lists txt files in
    // docs/, Code the h files in code/.
    MainTabBar& openMainWindow() {
        for (const char* name : {"docs/a.txt", "docs/b.md", "more/c.md", "code/x.h"}) tree_->file(name, "x");
        tree_->file("settings.yaml",
                    settingsYaml({{"Docs", {"txt"}, {tree_->path("docs")}}, {"Code", {"h"}, {tree_->path("code")}}}));
        window_.reset();
        app_ = std::make_unique<MainStateApp>();
        MainTabBar& window = app_->mainWindow();
        window.resize(1000, 640);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) qWarning("main window not exposed");
        return window;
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
