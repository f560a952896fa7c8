#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace trovix {

class SettingsScreenState;
class TabSelector;
class TabSettings;
class TabSettingsState;

// objectNames of the page's parts, so that callers and tests can find them.
inline constexpr char kSettingsScreenName[] = "settingsScreen";
inline constexpr char kSettingsBackName[] = "settingsBack";
inline constexpr char kSettingsTitleName[] = "settingsTitle";
inline constexpr char kTabComboName[] = "tabSelectorCombo";
inline constexpr char kCreateTabButtonName[] = "createTabButton";
inline constexpr char kNewTabNameFieldName[] = "newTabNameField";
inline constexpr char kDeleteTabButtonName[] = "deleteTabButton";
inline constexpr char kSuffixesFieldName[] = "suffixesField";
inline constexpr char kFoldersFieldName[] = "foldersField";
inline constexpr char kAddFolderButtonName[] = "addFolderButton";
inline constexpr char kSaveNoteName[] = "saveNote";

// The settings page: picks, creates and deletes tabs and edits a tab's
// suffixes and folders. Opened over the main window (a child of it that covers
// it whole) and closed by its back arrow, which saves the settings with the
// restart check. The page holds nothing itself: its data live in its
// SettingsScreenState. UI thread only.
class SettingsScreen final : public QWidget {
    Q_OBJECT

public:
    // Opens a fresh page over the window that holds `over` and returns at once.
    static void open(QWidget* over);
    // The same, handing out the page (it deletes itself when it is left).
    static SettingsScreen* openPage(QWidget* over);

    // Asks the user for a folder; nullopt when the user cancelled.
    using FolderPicker = std::function<std::optional<QString>(QWidget* parent)>;
    // Replaces the folder picker (tests answer in place of the system's
    // dialog) and returns the one in place; an empty picker restores the
    // system's.
    static FolderPicker setFolderPicker(FolderPicker picker);
    // The folder picker in use.
    [[nodiscard]] static std::optional<QString> pickFolderPath(QWidget* parent);

    ~SettingsScreen() override;

    [[nodiscard]] SettingsScreenState* state() const { return state_; }

    // What the back arrow does: hides the page, saves the settings with the
    // restart check and deletes the page later.
    void back();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab go round the page's own controls, never to the
    // covered main window behind it.
    bool focusNextPrevChild(bool next) override;

private:
    explicit SettingsScreen(QWidget* window);

    SettingsScreenState* state_ = nullptr;
    QToolButton* backButton_ = nullptr;
    QPointer<QWidget> previousFocus_;
    bool left_ = false;
};

// The page's data and behaviour: the tab names of the drop-down list, the tab
// shown as chosen, the row at the top and the one editor below it. Made with
// each page; reads the store afresh.
class SettingsScreenState final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsScreenState(QWidget* parent);

    QString selectedTab;
    // The store's tab names in the store's order. The row holds this list
    // itself (not a copy) and appends created names to it.
    QStringList tabNames;

    [[nodiscard]] TabSelector* tabSelector() const { return tabSelector_; }
    [[nodiscard]] TabSettings* tabSettings() const { return _tabSettings; }

    // The row's handlers.
    void _onSelect(const QString& name);
    void _newTab(const QString& name);
    void _maybeDelete();
    void _delete();

private:
    // Shows selectedTab in the row and empties its "New Tab Name" field.
    void refresh_();

    TabSelector* tabSelector_ = nullptr;
    TabSettings* _tabSettings = nullptr;
};

// The row at the top of the page: "Select Tab: ", the drop-down list of the
// page's tab names, "Create New Tab:" with its "New Tab Name" field and
// "Delete Current Tab". It stays for the page's life; refresh() brings it to
// the state that a freshly made row would have.
class TabSelector final : public QWidget {
    Q_OBJECT

public:
    TabSelector(QStringList& tabNames, std::function<void(const QString&)> onSelect,
                std::function<void(const QString&)> onCreate, std::function<void()> onDelete,
                QWidget* parent = nullptr);

    // Shows selected as the chosen item and empties "New Tab Name".
    void refresh(const QString& selected);

    [[nodiscard]] QComboBox* comboBox() const { return combo_; }
    [[nodiscard]] QLineEdit* newTabName() const { return newTabName_; }

private:
    void create_();

    QStringList& tabNames_;
    QString selectedTab_;
    std::function<void(const QString&)> onSelect_;
    std::function<void(const QString&)> onCreate_;
    std::function<void()> onDelete_;
    QComboBox* combo_ = nullptr;
    QLineEdit* newTabName_ = nullptr;
};

// The editor below the row. Its fields and behaviour live in its
// TabSettingsState, made with it and kept for the page's life.
class TabSettings final : public QWidget {
    Q_OBJECT

public:
    explicit TabSettings(QWidget* parent = nullptr);

    // Another tab is shown (chosen, created, or left after a deletion).
    void selectionHasChanged(const QString& name);

    [[nodiscard]] TabSettingsState* state() const { return _tabSettingsState; }

private:
    TabSettingsState* _tabSettingsState = nullptr;
};

// The editor's fields and their link to the store: typed suffixes and every
// change of the folders text become the tab's pending texts in the store.
class TabSettingsState final : public QWidget {
    Q_OBJECT

public:
    explicit TabSettingsState(QWidget* parent = nullptr);
    ~TabSettingsState() override;

    // The tab that the fields show and edit; "" stands for the store's first tab.
    QString tabName;

    [[nodiscard]] QLineEdit* suffixesField() const { return suffixesField_; }
    [[nodiscard]] QLineEdit* foldersField() const { return foldersField_; }

    // Saves, then loads the tab `name` (or the first tab) into the fields.
    void tabChangedNoSetState(const QString& name);
    // "Add a Folder...": asks for a folder and appends it to the folders text.
    void pickFolder();
    // The page is being left: saves with the restart check.
    void deactivate();
    // The page is going: the folders field stops reporting to the store.
    void dispose();

    // The list's elements joined by ", ": ["txt", "doc"] gives "txt, doc".
    [[nodiscard]] static QString _clean(const std::vector<std::string>& list);

private:
    void _onTextChanged();
    void _save(bool restartCheck);

    QLineEdit* suffixesField_ = nullptr;
    QLineEdit* foldersField_ = nullptr;
    QMetaObject::Connection foldersListener_;
};

}  // namespace trovix
