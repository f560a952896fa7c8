#pragma once

#include <QMetaObject>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

class QLineEdit;

namespace trovix {

// objectNames of the editor's controls, so that callers and tests can find them.
inline constexpr char kSuffixesFieldName[] = "suffixesField";
inline constexpr char kFoldersFieldName[] = "foldersField";
inline constexpr char kAddFolderButtonName[] = "addFolderButton";
inline constexpr char kSaveNoteName[] = "saveNote";

// TabSettingsState is the editor's body: a QWidget with the "Suffixes" and
// "Folders" QLineEdits, the QPushButton "Add a Folder..." and the note about
// the back arrow, and their link to the store: typed suffixes and every change
// of the folders text become the tab's pending texts in the store. UI thread only.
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
