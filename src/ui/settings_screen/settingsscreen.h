#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/tabdefinition.h"

class QLabel;
class QToolButton;

namespace trovix {

class SettingsScreenState;

// objectNames of the page and its title bar, so that callers and tests can find them.
inline constexpr char kSettingsScreenName[] = "settingsScreen";
inline constexpr char kSettingsBackName[] = "settingsBack";
inline constexpr char kSettingsTitleName[] = "settingsTitle";
inline constexpr char kSettingsNoticeName[] = "settingsNotice";

// SettingsScreen is the settings page: a QWidget laid over the whole main window
// as its child, with a title bar and back arrow, a notice of what went wrong
// (an unreadable settings file, a failed save) and its SettingsScreenState.
// The back arrow saves with the restart check and closes the page. UI thread only.
class SettingsScreen final : public QWidget {
    Q_OBJECT

public:
    // Opens a fresh page over the window that holds `over` and returns at
    // once; it shows the tab named tab (the one on screen), else the first.
    static void open(QWidget* over, const QString& tab = {});
    // The same, handing out the page (it deletes itself when it is left).
    static SettingsScreen* openPage(QWidget* over, const QString& tab = {});
    // The page open over window (not yet left), or null.
    [[nodiscard]] static SettingsScreen* openOver(QWidget* window);

    // Asks the user for a folder; nullopt when the user cancelled.
    using FolderPicker = std::function<std::optional<QString>(QWidget* parent)>;
    // Replaces the folder picker (tests answer in place of the system's
    // dialog) and returns the one in place; an empty picker restores the
    // system's.
    static FolderPicker setFolderPicker(FolderPicker picker);
    // The folder picker in use.
    [[nodiscard]] static std::optional<QString> pickFolderPath(QWidget* parent);
    // The same for a file (a catalog): the system's file dialog unless a
    // test put a picker of its own.
    static FolderPicker setFilePicker(FolderPicker picker);
    [[nodiscard]] static std::optional<QString> pickFilePath(QWidget* parent);

    ~SettingsScreen() override;

    [[nodiscard]] SettingsScreenState* state() const { return state_; }

    // What the back arrow does: leave() without a continuation.
    void back();
    // Saves with the restart check (asking first when the save would replace
    // an unreadable settings file), then closes the page, tells the main
    // window which tabs' scopes changed and deletes the page later;
    // done(true) follows. When the save fails, a question says why and
    // offers to stay or to leave without saving: staying keeps the page
    // open with what was typed, done(false); leaving closes it as a save
    // would (the edits apply until trovix ends), done(true).
    void leave(std::function<void(bool left)> done);
    // Closes the page without saving: the edits not saved yet are dropped.
    void discard();
    // Whether leaving would save something that is not in the file yet: a
    // pending edit, or a save of this page that failed; never after the user
    // declined to replace an unreadable settings file.
    [[nodiscard]] bool hasUnsavedEdits() const;
    [[nodiscard]] bool isLeft() const { return left_; }

    // Shows at the page's top what the user must know: an unreadable
    // settings file, the answer to replacing it, the last failed save.
    void updateNotice();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab go round the page's own controls, never to the
    // covered main window behind it.
    bool focusNextPrevChild(bool next) override;

private:
    explicit SettingsScreen(QWidget* window);
    void close_();
    // The tabs whose suffixes, folders or ignore entries differ from those
    // at the page's opening (all of them when the global ignore list does).
    [[nodiscard]] std::vector<std::shared_ptr<TabDefinition>> changedScopes_() const;

    // A tab's scope as the page found it.
    struct Scope {
        std::shared_ptr<TabDefinition> tab;
        std::vector<std::string> suffixes, locations, ignore;
        bool childFolders;
        std::string catalog;
        std::vector<std::pair<std::string, std::string>> map;
    };

    SettingsScreenState* state_ = nullptr;
    QToolButton* backButton_ = nullptr;
    QLabel* notice_ = nullptr;
    QPointer<QWidget> previousFocus_;
    std::vector<Scope> scopesAtOpening_;
    std::vector<std::string> ignoreAtOpening_;
    bool left_ = false;
    bool leaving_ = false;
};

}  // namespace trovix
