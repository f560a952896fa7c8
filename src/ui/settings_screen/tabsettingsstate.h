#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace trovix {
class EntryListEditor;
class MapEditor;
}  // namespace trovix

namespace trovix {

// objectNames of the editor's controls, so that callers and tests can find them.
inline constexpr char kSuffixesFieldName[] = "suffixesField";
inline constexpr char kFoldersListName[] = "foldersList";  // an EntryListEditor
inline constexpr char kIgnoreListName[] = "ignoreList";    // an EntryListEditor
inline constexpr char kChildFoldersName[] = "childFoldersBox";
inline constexpr char kCatalogBoxName[] = "catalogBox";
inline constexpr char kCatalogFieldName[] = "catalogField";
inline constexpr char kCatalogPickName[] = "catalogPickButton";
inline constexpr char kMapEditorName[] = "mapEditor";  // a MapEditor
inline constexpr char kMapHintName[] = "mapHint";      // what the map does, above it
inline constexpr char kSaveNoteName[] = "saveNote";
// The buttons of the question after a failed save on leaving.
inline constexpr char kStayButtonName[] = "stayButton";
inline constexpr char kLeaveUnsavedButtonName[] = "leaveUnsavedButton";

// TabSettingsState is the editor's body: a QWidget with the "Suffixes"
// QLineEdit, the "Folders" list (add by the folder dialog or by typing,
// remove, reorder; an entry may hold commas), the tab's "Ignore" list, the
// child-folders switch, the catalog switch with the catalog's file (typed,
// or chosen with the file dialog) and its map (a MapEditor), which take the
// place of the folders, the ignore list and the child-folders switch while
// the switch is on, and the note about the back arrow; and their link to the
// store: what the user types or changes becomes the tab's pending edits in
// the store (updateSuffixes, updateLocations, updateIgnore,
// updateChildFolders, updateCatalog, updateMap), and every save of the page
// goes through _save, which tells the user of a failure. UI thread only.
class TabSettingsState final : public QWidget {
    Q_OBJECT

public:
    // How a save of the page ended.
    enum class SaveOutcome {
        Saved,        // written
        NotWritten,   // the user declined to replace an unreadable settings file:
                      // the edits apply in memory only
        Failed,       // the file could not be written; a message said why
        LeftUnsaved,  // the file could not be written, and the user chose to
                      // leave the page all the same: the edits apply in memory
    };

    explicit TabSettingsState(QWidget* parent = nullptr);
    ~TabSettingsState() override;

    // The tab that the fields show and edit; "" stands for the store's first tab.
    QString tabName;

    [[nodiscard]] QLineEdit* suffixesField() const { return suffixesField_; }
    [[nodiscard]] EntryListEditor* foldersList() const { return folders_; }
    [[nodiscard]] EntryListEditor* ignoreList() const { return ignore_; }
    [[nodiscard]] QCheckBox* childFoldersBox() const { return childFolders_; }
    [[nodiscard]] QCheckBox* catalogBox() const { return catalogBox_; }
    [[nodiscard]] QLineEdit* catalogField() const { return catalogField_; }
    [[nodiscard]] MapEditor* mapEditor() const { return map_; }

    // Saves, then loads the tab `name` (or the first tab) into the fields.
    void tabChangedNoSetState(const QString& name);
    // Loads the tab `name` into the fields without a save: the page opens on it.
    void showTab(const QString& name);
    // "Add a Folder...": asks for a folder and appends it to the folders.
    void pickFolder();
    // "Choose a Catalog...": asks for a catalog file and puts it in the field.
    void pickCatalog();
    // The page is being left: saves with the restart check; then runs once
    // the save has ended (after the user's answer when one was asked).
    void deactivate(std::function<void(SaveOutcome)> then = {});
    // The page is going: the fields stop reporting to the store.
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

    // The folders list, the ignore list and the switch to the store.
    void _onTextChanged();
    // The tab's lists into the fields; nothing reaches the store.
    void load_(const QString& name);
    // Every save of the page. While the store holds an unreadable settings
    // file, the first save asks whether to replace it; "No" makes this and
    // every later save of the page apply the edits in memory and write
    // nothing. A failed write says why, with advice that fits the cause, and
    // is kept in lastSaveError: on leaving always, asking whether to stay on
    // the page or leave without saving; on a change of tab when the save
    // before it succeeded.
    void _save(bool restartCheck, std::function<void(SaveOutcome)> then = {});
    void _write(bool restartCheck, const std::function<void(SaveOutcome)>& then);
    // Disables the fields while the failure tab is shown.
    void editable_();
    // Shows the catalog's fields, or the folders', as the switch says.
    void showKind_();

    QLineEdit* suffixesField_ = nullptr;
    EntryListEditor* folders_ = nullptr;
    EntryListEditor* ignore_ = nullptr;
    QCheckBox* childFolders_ = nullptr;
    QWidget* scanning_ = nullptr;  // the folders, the switch and the ignore list
    QCheckBox* catalogBox_ = nullptr;
    QWidget* catalog_ = nullptr;  // the catalog's file and map
    QLineEdit* catalogField_ = nullptr;
    QPushButton* catalogPick_ = nullptr;
    MapEditor* map_ = nullptr;
    bool loading_ = false;
    bool disposed_ = false;
    Answer replace_ = Answer::NotAsked;
    QString lastSaveError_;
};

}  // namespace trovix
