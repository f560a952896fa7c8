#pragma once

#include <QMetaObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace trovix {

// objectNames of the editor's controls, so that callers and tests can find them.
inline constexpr char kSuffixesFieldName[] = "suffixesField";
inline constexpr char kFoldersFieldName[] = "foldersField";
inline constexpr char kAddFolderButtonName[] = "addFolderButton";
inline constexpr char kSaveNoteName[] = "saveNote";

// TabSettingsState is the editor's body: a QWidget with the "Suffixes" and
// "Folders" QLineEdits, the QPushButton "Add a Folder..." and the note about
// the back arrow, and their link to the store: typed suffixes and every change
// of the folders text become the tab's pending texts in the store, and every
// save of the page goes through _save, which tells the user of a failure.
// UI thread only.
class TabSettingsState final : public QWidget {
    Q_OBJECT

public:
    // How a save of the page ended.
    enum class SaveOutcome {
        Saved,       // written
        NotWritten,  // the user declined to replace an unreadable settings file:
                     // the edits apply in memory only
        Failed,      // the file could not be written; a message said why
    };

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
    // The page is being left: saves with the restart check; then runs once
    // the save has ended (after the user's answer when one was asked).
    void deactivate(std::function<void(SaveOutcome)> then = {});
    // The page is going: the folders field stops reporting to the store.
    void dispose();

    // The list's elements joined by ", ": ["txt", "doc"] gives "txt, doc".
    [[nodiscard]] static QString _clean(const std::vector<std::string>& list);

    // Whether the user answered "No" to replacing the unreadable settings
    // file: the page then writes nothing for the rest of its life.
    [[nodiscard]] bool writesRefused() const { return replace_ == Answer::No; }
    // Why the page's last save failed; empty when it succeeded.
    [[nodiscard]] const QString& lastSaveError() const { return lastSaveError_; }

signals:
    // writesRefused or lastSaveError changed.
    void saveStateChanged();

private:
    enum class Answer { NotAsked, Asking, Yes, No };

    void _onTextChanged();
    // Every save of the page. While the store holds an unreadable settings
    // file, the first save asks whether to replace it; "No" makes this and
    // every later save of the page apply the edits in memory and write
    // nothing. A failed write shows a message (on leaving always, on a change
    // of tab when the save before it succeeded) and is kept in lastSaveError.
    void _save(bool restartCheck, std::function<void(SaveOutcome)> then = {});
    void _write(bool restartCheck, const std::function<void(SaveOutcome)>& then);
    // Disables the fields while the failure tab is shown.
    void editable_();

    QLineEdit* suffixesField_ = nullptr;
    QLineEdit* foldersField_ = nullptr;
    QPushButton* addFolder_ = nullptr;
    QMetaObject::Connection foldersListener_;
    Answer replace_ = Answer::NotAsked;
    QString lastSaveError_;
};

}  // namespace trovix
