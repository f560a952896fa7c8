#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QToolButton;

namespace trovix {

class SettingsScreenState;

// objectNames of the page and its title bar, so that callers and tests can find them.
inline constexpr char kSettingsScreenName[] = "settingsScreen";
inline constexpr char kSettingsBackName[] = "settingsBack";
inline constexpr char kSettingsTitleName[] = "settingsTitle";

// SettingsScreen is the settings page: a QWidget laid over the whole main window
// as its child, with a title bar and back arrow above its SettingsScreenState,
// which holds the page's data. The back arrow closes the page and saves the
// settings with the restart check. UI thread only.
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

}  // namespace trovix
