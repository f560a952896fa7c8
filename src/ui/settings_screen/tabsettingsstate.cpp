#include "settings_screen/tabsettingsstate.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "main_window/alert.h"
#include "settings_screen/boldlabel.h"
#include "settings/settings.h"
#include "settings_screen/settingsscreen.h"
#include "util/fileio.h"

namespace trovix {

TabSettingsState::TabSettingsState(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);

    auto addField = [&](const QString& label, const QString& hint, const char* objectName) {
        auto* caption = new QLabel(label, this);
        auto* field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(objectName));
        field->setPlaceholderText(hint);
        field->setToolTip(hint);
        field->setAccessibleName(label);
        caption->setBuddy(field);
        layout->addWidget(caption);
        layout->addWidget(field);
        layout->addSpacing(12);
        return field;
    };
    suffixesField_ =
        addField(QStringLiteral("Suffixes"),
                 QStringLiteral("A comma separated list of program suffixes, e.g. txt, doc, docx"), kSuffixesFieldName);
    foldersField_ = addField(
        QStringLiteral("Folders"),
        QStringLiteral("A comma separated list of folders, e.g. c:/Users/MyLogin/OneDrive, c:/Users/MyLogin/Documents"),
        kFoldersFieldName);

    addFolder_ = new QPushButton(QStringLiteral("Add a Folder..."), this);
    addFolder_->setObjectName(QString::fromLatin1(kAddFolderButtonName));
    addFolder_->setToolTip(QStringLiteral("Select a folder to add to the Folders list"));
    connect(addFolder_, &QPushButton::clicked, this, &TabSettingsState::pickFolder);
    layout->addWidget(addFolder_, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);

    auto* note = boldLabel(QStringLiteral("Press the Back arrow to Save your changes"), this);
    note->setObjectName(QString::fromLatin1(kSaveNoteName));
    note->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(note);

    // The first fill shows the store's first tab and is not passed to the store.
    if (auto tab = SettingsYaml::get().find("")) {
        suffixesField_->setText(_clean(tab->suffixes));
        foldersField_->setText(_clean(tab->locations));
    }
    editable_();

    // Only what the user types in the suffixes field reaches the store ...
    connect(suffixesField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        SettingsYaml::get().updateSuffixes(tabName.toStdString(), text.toStdString());
    });
    // ... while every change of the folders text does, set by the page or not.
    foldersListener_ = connect(foldersField_, &QLineEdit::textChanged, this, &TabSettingsState::_onTextChanged);

    // Enter puts the field's own text back; for the folders field this passes
    // the text to the store once more.
    connect(suffixesField_, &QLineEdit::returnPressed, this,
            [this] { suffixesField_->setText(suffixesField_->text()); });
    connect(foldersField_, &QLineEdit::returnPressed, this, [this] {
        foldersField_->setText(foldersField_->text());
        if (foldersListener_) _onTextChanged();
    });
}

TabSettingsState::~TabSettingsState() { dispose(); }

QString TabSettingsState::_clean(const std::vector<std::string>& list) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& element : list) parts.append(QString::fromStdString(element));
    return parts.join(QStringLiteral(", "));
}

void TabSettingsState::tabChangedNoSetState(const QString& name) {
    _save(false);
    tabName = name;
    auto tab = SettingsYaml::get().find(name.toStdString());
    suffixesField_->setText(tab ? _clean(tab->suffixes) : QString());
    // Passes the new text to the store for the newly shown tab.
    foldersField_->setText(tab ? _clean(tab->locations) : QString());
    editable_();
}

void TabSettingsState::editable_() {
    // The failure tab stands for a file that could not be read and is never
    // written: what was typed for it would be lost without a word.
    const SettingsYaml& store = SettingsYaml::get();
    const auto tab = store.find(tabName.toStdString());
    const bool editable = !tab || !store.isFailureTab(*tab);
    for (QWidget* w : std::initializer_list<QWidget*>{suffixesField_, foldersField_, addFolder_})
        w->setEnabled(editable);
}

void TabSettingsState::pickFolder() {
    QPointer<TabSettingsState> self(this);
    const std::optional<QString> folder = SettingsScreen::pickFolderPath(this);
    if (!self || !folder) return;
    QString path = *folder;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString old = foldersField_->text();
    foldersField_->setText(old.isEmpty() ? path : old + QStringLiteral(", ") + path);
}

void TabSettingsState::deactivate(std::function<void(SaveOutcome)> then) { _save(true, std::move(then)); }

void TabSettingsState::dispose() {
    if (foldersListener_) disconnect(foldersListener_);
    foldersListener_ = {};
}

void TabSettingsState::_onTextChanged() {
    SettingsYaml::get().updateFolders(tabName.toStdString(), foldersField_->text().toStdString());
}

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
                replace_ = alert->answer ? Answer::Yes : Answer::No;
                emit saveStateChanged();
                _save(restartCheck, then);
            });
        return;
    }
    _write(restartCheck, then);
}

void TabSettingsState::_write(bool restartCheck, const std::function<void(SaveOutcome)>& then) {
    const bool failedBefore = !lastSaveError_.isEmpty();
    const IoStatus saved = SettingsYaml::get().save(restartCheck);
    lastSaveError_ = saved.ok() ? QString() : QString::fromStdString(saved.message());
    if (failedBefore || !saved.ok()) emit saveStateChanged();
    if (saved.ok()) {
        if (then) then(SaveOutcome::Saved);
        return;
    }
    // Leaving always says so, since the page stays; a change of tab says so
    // once, and the page's notice keeps it in view after that.
    if (restartCheck || !failedBefore) {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::current_path(ec);
        auto alert = std::make_shared<AlertMan>();
        alert->showMessage(
            this, QStringLiteral("Settings not saved"),
            QStringLiteral("The settings could not be saved in %1:\n\n%2\n\nWhat you typed stays "
                           "on this page. Make the folder writable (or free some disk space); the "
                           "Back arrow then saves again.")
                .arg(ec ? QStringLiteral("the current folder") : QString::fromStdString(textOfPath(folder)),
                     lastSaveError_),
            [alert] {});
    }
    if (then) then(SaveOutcome::Failed);
}

}  // namespace trovix
