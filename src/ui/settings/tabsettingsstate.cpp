#include "settings/tabsettingsstate.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <optional>

#include "settings/boldlabel.h"
#include "settings/settings.h"
#include "settings/settingsscreen.h"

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

    auto* addFolder = new QPushButton(QStringLiteral("Add a Folder..."), this);
    addFolder->setObjectName(QString::fromLatin1(kAddFolderButtonName));
    addFolder->setToolTip(QStringLiteral("Select a folder to add to the Folders list"));
    connect(addFolder, &QPushButton::clicked, this, &TabSettingsState::pickFolder);
    layout->addWidget(addFolder, 0, Qt::AlignLeft | Qt::AlignTop);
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

void TabSettingsState::deactivate() { _save(true); }

void TabSettingsState::dispose() {
    if (foldersListener_) disconnect(foldersListener_);
    foldersListener_ = {};
}

void TabSettingsState::_onTextChanged() {
    SettingsYaml::get().updateFolders(tabName.toStdString(), foldersField_->text().toStdString());
}

void TabSettingsState::_save(bool restartCheck) {
    // A failed write is the store's to report (a console line); the page goes on.
    (void)SettingsYaml::get().save(restartCheck);
}

}  // namespace trovix
