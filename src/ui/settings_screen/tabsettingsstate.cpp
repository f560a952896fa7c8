/*
 * Edits one tab's settings and keeps the store in step with the fields. load_ fills the fields
 * from the store, the change handlers write the user's edits back at once, and _save brings the
 * store to disk when the tab changes or the page is left. A save may first have to ask whether an
 * unreadable settings file is to be replaced, so its outcome goes to a callback, sometimes after
 * the call has returned. The flags loading_ and disposed_ keep handlers from writing when the
 * fields do not hold the user's own edits, and replace_ remembers the answer to the question.
 */
#include "settings_screen/tabsettingsstate.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "main_window/alert.h"
#include "settings/settings.h"
#include "settings_screen/boldlabel.h"
#include "settings_screen/entrylisteditor.h"
#include "settings_screen/mapeditor.h"
#include "settings_screen/saveadvice.h"
#include "settings_screen/settingsscreen.h"
#include "util/fileio.h"

namespace trovix {

// Builds the fields, loads a tab into them and connects the handlers last, so that the first
// filling reaches no handler of this class.
TabSettingsState::TabSettingsState(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);

    // A caption above shown, whose Alt key goes to buddy (the field, or an
    // editor's list), in the layout of into.
    auto caption = [](QVBoxLayout* into, const QString& text, QWidget* shown, QWidget* buddy,
                      const QString& description) {
        // The label gets the parent of the widget it describes, so captions made for the scanning_
        // or catalog_ group are shown and hidden with that group.
        auto* label = new QLabel(text, shown->parentWidget());
        label->setBuddy(buddy);
        // The ampersand marks the Alt key and is no part of the spoken name: "Ca&talog file"
        // becomes "Catalog file".
        buddy->setAccessibleName(QString(text).remove(QLatin1Char('&')));
        buddy->setAccessibleDescription(description);
        into->addWidget(label);
        into->addWidget(shown);
        into->addSpacing(12);
    };
    suffixesField_ = new QLineEdit(this);
    suffixesField_->setObjectName(QString::fromLatin1(kSuffixesFieldName));
    const QString suffixesHint = QStringLiteral("A comma separated list of program suffixes, e.g. txt, doc, docx");
    suffixesField_->setPlaceholderText(suffixesHint);
    suffixesField_->setToolTip(suffixesHint);
    caption(layout, QStringLiteral("&Suffixes"), suffixesField_, suffixesField_, suffixesHint);

    catalogBox_ =
        new QCheckBox(QStringLiteral("Read a c&atalog made elsewhere (on the file server) instead of scanning"), this);
    catalogBox_->setObjectName(QString::fromLatin1(kCatalogBoxName));
    catalogBox_->setAccessibleDescription(
        QStringLiteral("When on, the tab reads a cache file that trovix-find --update keeps on the machine where "
                       "the files live, and never scans: the folders below give way to the catalog's file and map"));
    layout->addWidget(catalogBox_);
    layout->addSpacing(8);

    // What a tab of its own folders scans.
    scanning_ = new QWidget(this);
    auto* scanning = new QVBoxLayout(scanning_);
    scanning->setContentsMargins(0, 0, 0, 0);
    scanning->setSpacing(4);
    folders_ = new EntryListEditor(
        {.name = QStringLiteral("folders"),
         .addText = QStringLiteral("Type a Folder"),
         .pickText = QStringLiteral("Add a Folder..."),
         .pickTooltip = QStringLiteral("Select a folder to add to the Folders list"),
         .reorder = true},
        [this]() -> std::optional<QString> {
            // The page may be destroyed while the dialog is open, so self is checked before the
            // result is used. A closed page and a cancelled dialog both answer with no folder.
            QPointer<TabSettingsState> self(this);
            std::optional<QString> folder = SettingsScreen::pickFolderPath(this);
            if (!self || !folder) return std::nullopt;
            // Folders are handed on with forward slashes: D:\Work\Plans becomes D:/Work/Plans.
            return folder->replace(QLatin1Char('\\'), QLatin1Char('/'));
        },
        scanning_);
    folders_->setObjectName(QString::fromLatin1(kFoldersListName));
    caption(scanning, QStringLiteral("&Folders"), folders_, folders_->list(),
            QStringLiteral("The folders this tab scans, in this order; a folder's name may hold commas"));
    folders_->list()->setMinimumHeight(96);

    childFolders_ =
        new QCheckBox(QStringLiteral("Scan the &child folders too (everything below these folders)"), scanning_);
    childFolders_->setObjectName(QString::fromLatin1(kChildFoldersName));
    childFolders_->setAccessibleDescription(
        QStringLiteral("When off, the tab lists only the files directly in its folders"));
    scanning->addWidget(childFolders_);
    scanning->addSpacing(12);

    // The entries are pieces of text and not folders, so this list gets no pick text and no picker
    // function.
    ignore_ = new EntryListEditor({.name = QStringLiteral("ignore entries"),
                                   .addText = QStringLiteral("Add an Entry"),
                                   .pickText = {},
                                   .pickTooltip = {},
                                   .reorder = false},
                                  {}, scanning_);
    ignore_->setObjectName(QString::fromLatin1(kIgnoreListName));
    caption(scanning, QStringLiteral("&Ignore"), ignore_, ignore_->list(),
            QStringLiteral("This tab leaves out every path that contains one of these texts, case included "
                           "(the settings' global ignore list applies too)"));
    ignore_->list()->setMinimumHeight(64);
    // Both groups have stretch 1, but showKind_ hides one of them, and a hidden widget takes no
    // room, so the visible group gets the height.
    layout->addWidget(scanning_, 1);

    // What a catalog tab reads.
    catalog_ = new QWidget(this);
    auto* reading = new QVBoxLayout(catalog_);
    reading->setContentsMargins(0, 0, 0, 0);
    reading->setSpacing(4);
    auto* fileRow = new QWidget(catalog_);
    auto* fileLayout = new QHBoxLayout(fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(8);
    catalogField_ = new QLineEdit(fileRow);
    catalogField_->setObjectName(QString::fromLatin1(kCatalogFieldName));
    catalogField_->setPlaceholderText(QStringLiteral("e.g. /mnt/nas/trovix/Projects.json"));
    catalogPick_ = new QPushButton(QStringLiteral("Choose a Catalog..."), fileRow);
    catalogPick_->setObjectName(QString::fromLatin1(kCatalogPickName));
    catalogPick_->setAccessibleDescription(QStringLiteral("Select the catalog file with the file dialog"));
    // The minimum is the width of the text "Add a Folder..." plus 36 pixels, whatever this
    // button's own text measures.
    catalogPick_->setMinimumWidth(catalogPick_->fontMetrics().horizontalAdvance(QStringLiteral("Add a Folder...")) +
                                  36);
    fileLayout->addWidget(catalogField_, 1);
    fileLayout->addWidget(catalogPick_);
    // The row is what the layout places, but the buddy is the field inside it, so that the Alt key
    // lands where the user can type.
    caption(reading, QStringLiteral("Ca&talog file"), fileRow, catalogField_,
            QStringLiteral("The cache file that trovix-find --update writes on the file server, as this machine "
                           "reaches it (a mounted share); read, never written"));
    map_ = new MapEditor(catalog_);
    map_->setObjectName(QString::fromLatin1(kMapEditorName));
    caption(reading, QStringLiteral("&Map: what the catalog's paths are on this machine"), map_, map_->table(),
            map_->table()->accessibleDescription());
    // What the map does, between its caption and its table (which is as
    // tall as its rows); the room left goes below.
    auto* mapHint = new QLabel(
        QStringLiteral("A path of the catalog that begins with one on the left is shown, opened, copied and "
                       "dragged with the one on the right in its place; the longest that fits wins, and a path "
                       "that none fits stays as it is."),
        catalog_);
    mapHint->setObjectName(QString::fromLatin1(kMapHintName));
    mapHint->setWordWrap(true);
    // Inserting at the map's index pushes the map down by one. The map's caption is item 3 and the
    // map item 4, so the hint becomes 4 and the map 5; the spacing then goes in at 5, between the
    // hint and the map, which ends at 6.
    reading->insertWidget(reading->indexOf(map_), mapHint);
    reading->insertSpacing(reading->indexOf(map_), 4);
    reading->addStretch(1);
    layout->addWidget(catalog_, 1);
    layout->addStretch(0);

    auto* note = boldLabel(QStringLiteral("Press the Back arrow to Save your changes"), this);
    note->setObjectName(QString::fromLatin1(kSaveNoteName));
    note->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(note);

    // The page opens on the store's first tab, unless told another (showTab).
    load_(QString());

    // Only what the user types in the suffixes field reaches the store ...
    connect(suffixesField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited does not fire on setText, so neither load_ nor the Enter handler below comes
        // through here.
        if (!disposed_) SettingsYaml::get().updateSuffixes(tabName.toStdString(), text.toStdString());
    });
    // ... and what the user changes in the lists and the switch.
    connect(folders_, &EntryListEditor::changed, this, &TabSettingsState::_onTextChanged);
    connect(ignore_, &EntryListEditor::changed, this, &TabSettingsState::_onTextChanged);
    // toggled, unlike textEdited, also fires when code calls setChecked, which is why load_ has to
    // raise loading_ around its changes.
    connect(childFolders_, &QCheckBox::toggled, this, &TabSettingsState::_onTextChanged);
    connect(catalogBox_, &QCheckBox::toggled, this, [this] {
        // The groups are switched even while load_ runs; _onTextChanged then returns early by
        // itself.
        showKind_();
        _onTextChanged();
    });
    connect(catalogField_, &QLineEdit::textEdited, this, &TabSettingsState::_onTextChanged);
    connect(catalogPick_, &QPushButton::clicked, this, &TabSettingsState::pickCatalog);
    connect(map_, &MapEditor::changed, this, &TabSettingsState::_onTextChanged);

    // Enter puts the field's own text back.
    connect(suffixesField_, &QLineEdit::returnPressed, this,
            [this] { suffixesField_->setText(suffixesField_->text()); });
}

// Raises the flag before the base class destroys the child widgets.
TabSettingsState::~TabSettingsState() { dispose(); }

// Joins the suffixes into the text of the one-line field: txt, doc and docx give "txt, doc, docx",
// and an empty list gives an empty text.
QString TabSettingsState::_clean(const std::vector<std::string>& list) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& element : list) parts.append(QString::fromStdString(element));
    return parts.join(QStringLiteral(", "));
}

// The save must come first, while tabName still names the tab being left. It does not hold up the
// load: if a question opens, the fields change to the new tab before the answer comes, which is
// possible because the save writes from the store and not from the fields.
void TabSettingsState::tabChangedNoSetState(const QString& name) {
    _save(false);
    load_(name);
}

void TabSettingsState::showTab(const QString& name) { load_(name); }

// A name the store does not find gives empty fields, with child folders switched on and the
// catalog switched off.
void TabSettingsState::load_(const QString& name) {
    tabName = name;
    auto tab = SettingsYaml::get().find(name.toStdString());
    auto texts = [](const std::vector<std::string>& list) {
        QStringList out;
        for (const auto& e : list) out << QString::fromStdString(e);
        return out;
    };
    // tabName is already the new tab while some fields still hold the old one. Without the flag, a
    // toggle of childFolders_ below would make _onTextChanged store the previous tab's map under
    // the new name.
    loading_ = true;
    suffixesField_->setText(tab ? _clean(tab->suffixes) : QString());
    folders_->setEntries(tab ? texts(tab->locations) : QStringList());
    ignore_->setEntries(tab ? texts(tab->ignore) : QStringList());
    childFolders_->setChecked(tab ? tab->childFolders : true);
    catalogBox_->setChecked(tab && tab->isCatalog());
    catalogField_->setText(tab ? QString::fromStdString(tab->catalog) : QString());
    map_->setEntries(tab ? tab->map : MapEditor::Map());
    loading_ = false;
    // Called outright because toggled fires on a change alone: between two tabs of the same kind,
    // the handler that switches the groups does not run.
    showKind_();
    editable_();
}

// Shows one group and hides the other without clearing either. The hidden folders are still
// written by _onTextChanged, so ticking the catalog box and unticking it again keeps them.
void TabSettingsState::showKind_() {
    const bool catalog = catalogBox_->isChecked();
    scanning_->setVisible(!catalog);
    catalog_->setVisible(catalog);
}

void TabSettingsState::pickCatalog() {
    QPointer<TabSettingsState> self(this);
    const std::optional<QString> file = SettingsScreen::pickFilePath(this);
    // self comes first in the test, since the page may have gone while the dialog was open; a
    // cancelled dialog leaves the field as it was.
    if (!self || !file || file->isEmpty()) return;
    catalogField_->setText(*file);
    // setText does not fire textEdited, so the new path has to be stored by hand.
    _onTextChanged();
}

void TabSettingsState::editable_() {
    // The failure tab stands for a file that could not be read and is never
    // written: what was typed for it would be lost without a word.
    const SettingsYaml& store = SettingsYaml::get();
    const auto tab = store.find(tabName.toStdString());
    // A name without a tab in the store counts as editable; the fields are locked for the failure
    // tab alone. load_ ends with this check, so it is made anew for the tab just loaded.
    const bool editable = !tab || !store.isFailureTab(*tab);
    for (QWidget* w : std::initializer_list<QWidget*>{suffixesField_, folders_, ignore_, childFolders_, catalogBox_,
                                                      catalogField_, catalogPick_, map_})
        w->setEnabled(editable);
}

void TabSettingsState::pickFolder() {
    // Goes through the button so that its enabled state counts: click() does nothing while
    // editable_ has the list disabled. A null button is passed over.
    if (QPushButton* picker = folders_->button("pickButton")) picker->click();
}

// Saves for leaving the page, which on failure offers the choice to stay or leave. then may run
// before this returns, or later from a dialog's answer, so the caller must go on from inside it.
void TabSettingsState::deactivate(std::function<void(SaveOutcome)> then) { _save(true, std::move(then)); }

// From here on the suffixes handler and _onTextChanged leave the store alone.
void TabSettingsState::dispose() { disposed_ = true; }

// Writes the lists, switches and map together, whichever of them changed. The suffixes are not
// among them, as their field has its own handler.
void TabSettingsState::_onTextChanged() {
    if (loading_ || disposed_) return;
    auto utf8 = [](const QStringList& list) {
        std::vector<std::string> out;
        for (const QString& e : list) out.push_back(e.toStdString());
        return out;
    };
    SettingsYaml& store = SettingsYaml::get();
    const std::string name = tabName.toStdString();
    store.updateLocations(name, utf8(folders_->entries()));
    store.updateIgnore(name, utf8(ignore_->entries()));
    store.updateChildFolders(name, childFolders_->isChecked());
    // An unticked box stores an empty catalog even if the field has text. That text stays in the
    // hidden field until the next load_, so ticking the box again before then stores it once more.
    store.updateCatalog(name, catalogBox_->isChecked() ? catalogField_->text().toStdString() : std::string());
    store.updateMap(name, map_->entries());
}

// Decides whether a write may happen at all. NotAsked goes straight to _write unless the file on
// disk is unreadable, in which case the question opens; Yes writes from then on. After No, later
// saves apply the edits in memory and report NotWritten.
void TabSettingsState::_save(bool restartCheck, std::function<void(SaveOutcome)> then) {
    SettingsYaml& store = SettingsYaml::get();
    if (replace_ == Answer::No) {
        store.applyPendingTexts();
        if (then) then(SaveOutcome::NotWritten);
        return;
    }
    if (replace_ == Answer::Asking) {
        // The question is open and modal, so the user cannot start a save
        // now; should code do so, its edits are applied and written (or not)
        // by the save that waits for the answer.
        store.applyPendingTexts();
        if (then) then(SaveOutcome::NotWritten);
        return;
    }
    if (replace_ == Answer::NotAsked && store.replacesUnreadableFile()) {
        // Set before the dialog opens, so that another save in the meantime takes the branch above
        // and opens no second question.
        replace_ = Answer::Asking;
        // The edits take effect now, as with any save: the caller may load a
        // tab into the fields before the answer comes.
        store.applyPendingTexts();
        auto alert = std::make_shared<AlertMan>();
        alert->showQuestion(
            this, QStringLiteral("Replace the unreadable settings file?"),
            QStringLiteral("settings.yaml could not be read:\n\n%1\n\nSaving replaces it with the settings of this "
                           "page, which hold only the tabs read before the fault. The unreadable file is kept as "
                           "settings.yaml.bak.\n\nSave now? \u201cNo\u201d writes nothing while this page is "
                           "open; your changes then last until trovix ends.")
                .arg(QString::fromStdString(store.readFailure())),
            [this, alert, restartCheck, then = std::move(then)] {
                // The answer must be stored before _save is called again, which would otherwise
                // still see Asking and write nothing. That second call then either goes on to
                // _write or reports NotWritten, and so then gets its outcome from there.
                replace_ = alert->answer ? Answer::Yes : Answer::No;
                emit saveStateChanged();
                _save(restartCheck, then);
            });
        // then has been moved into the dialog's handler and must not be used here any more.
        return;
    }
    _write(restartCheck, then);
}

// Writes the store to disk and reports the outcome through then, if there is one. restartCheck
// also tells the two callers apart: true means the page is being left, false that another tab is
// being shown.
void TabSettingsState::_write(bool restartCheck, const std::function<void(SaveOutcome)>& then) {
    const bool failedBefore = !lastSaveError_.isEmpty();
    const IoStatus saved = SettingsYaml::get().save(restartCheck);
    lastSaveError_ = saved.ok() ? QString() : QString::fromStdString(saved.message());
    // The signal goes out for each failure and for the first success after one. For a run of ok,
    // fail, fail, ok, ok it comes with the second, third and fourth save, by which time
    // lastSaveError_ is up to date.
    if (failedBefore || !saved.ok()) emit saveStateChanged();
    if (saved.ok()) {
        if (then) then(SaveOutcome::Saved);
        return;
    }
    std::error_code ec;
    // The ec form does not throw when the current folder cannot be found out; the message then
    // says "the current folder" and the advice is asked for ".".
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    // One arg call fills all three places in a single pass, so a "%1" or "%2" inside the folder's
    // name or the error text is left as it is.
    const QString text =
        QStringLiteral("The settings could not be saved in %1:\n\n%2\n\n%3")
            .arg(ec ? QStringLiteral("the current folder") : QString::fromStdString(textOfPath(folder)), lastSaveError_,
                 saveFailureAdvice(ec ? std::filesystem::path(".") : folder, saved.cause()));
    if (restartCheck) {
        // Leaving: the page stays unless the user would rather leave without
        // saving, which is always offered, so that the page never traps.
        enum { Stay, Leave };
        auto alert = std::make_shared<AlertMan>();
        // The choices stand in the order of the enum, Stay as 0 and Leave as 1, because the
        // handler compares the choice with Leave.
        alert->showChoice(
            this, QStringLiteral("Settings not saved"),
            text + QStringLiteral("\n\n\u201cStay\u201d keeps what you typed on this page, to save again once "
                                  "the way is free; \u201cLeave Without Saving\u201d closes the page: your changes "
                                  "then last until trovix ends, and settings.yaml stays as it was."),
            {{QStringLiteral("Stay"), kStayButtonName, false},
             {QStringLiteral("Leave Without Saving"), kLeaveUnsavedButtonName, true}},
            Stay, [alert, then] {
                // Any choice but Leave counts as Failed, so the caller learns that the page is to
                // stay.
                if (then) then(alert->choice == Leave ? SaveOutcome::LeftUnsaved : SaveOutcome::Failed);
            });
        // then now belongs to the dialog's handler; going on would call it a second time below.
        return;
    }
    // A change of tab says so once, and the page's notice keeps it in view after that.
    if (!failedBefore) {
        // A successful save empties lastSaveError_, so a failure after it is announced again. A
        // failed attempt to leave counts as well: after "Stay", a change of tab that also fails
        // opens no message.
        auto alert = std::make_shared<AlertMan>();
        alert->showMessage(this, QStringLiteral("Settings not saved"),
                           text + QStringLiteral("\n\nWhat you typed stays on this page; the Back arrow saves again."),
                           [alert] {});
    }
    // Reported at once, without waiting for the message to be closed.
    if (then) then(SaveOutcome::Failed);
}

}  // namespace trovix
