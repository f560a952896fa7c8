/*
 * Connects the signals of a file list to actions on its rows: opening entries, showing them in the
 * file manager, copying their paths or names, and offering the same in a menu. Rows travel as
 * plain numbers, and each action looks up their entries in the model, passing over numbers outside
 * its range. Opening and showing both hand a closure to _askIfMany, which runs it at once or after
 * the user agreed. The keys and the menu end in the same three methods, so a change there affects
 * both.
 */
#include "main_window/rowactions.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>

#include "file_index/filemanager.h"
#include "main_window/alert.h"
#include "main_window/filelistmodel.h"
#include "main_window/filelistview.h"
#include "main_window/windowstate.h"
#include "platform.h"

namespace trovix {
namespace {

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Opening this many rows at once asks first.
constexpr std::size_t kOpenWithoutAsking = 10;

}  // namespace

RowActions::RowActions(QWidget* owner, FileListView* list, const FileListModel* model)
    : QObject(owner), owner_(owner), list_(list), model_(model) {
    connect(list_, &FileListView::openRequested, this, [this](const QModelIndex& index) {
        if (index.row() >= model_->rowCount()) return;
        const EntryRef entry = model_->entry(index.row());
        launchFile(entry.path, entry.filename);
    });
    // Enter and Ctrl+Enter act on the rows that the row menu would.
    connect(list_, &FileListView::openSelectedRequested, this, [this] { openRows(keyRows()); });
    connect(list_, &FileListView::showInFolderRequested, this, [this] { showRowsInFolder(keyRows()); });
    // Copying takes the selected rows alone, without keyRows' fallback to the current row: with
    // nothing selected the clipboard keeps its content.
    connect(list_, &FileListView::copyRequested, this, [this] { copyRows(list_->selectedRows(), CopyWhat::Path); });
    connect(list_, &FileListView::rowMenuRequested, this, &RowActions::showRowMenu);
}

std::vector<int> RowActions::keyRows() const {
    std::vector<int> rows = list_->selectedRows();
    // The current row counts only when nothing is selected. With neither, the result is empty and
    // the callers do nothing.
    if (rows.empty() && list_->currentIndex().isValid()) rows.push_back(list_->currentIndex().row());
    return rows;
}

void RowActions::launchFile(std::string_view path, std::string_view filename) {
    // EntryRef takes the name first and the path second, the reverse of this method's parameters.
    // Building one lets isFolder and entryPath decide just as they do for rows of the model.
    const EntryRef entry{filename, path, {}, {}};
    if (entry.isFolder()) {
        platform().openFolder(std::string(path));
        return;
    }
    platform().openFile(entryPath(entry));
}

void RowActions::openRows(const std::vector<int>& rows) {
    // The closure holds its own copy of rows, since it may run long after this method returned,
    // once a question is answered. The range check is inside it for the same reason: the model may
    // have fewer rows by then.
    auto open = [this, rows] {
        for (const int row : rows) {
            if (row < 0 || row >= model_->rowCount()) continue;
            const EntryRef entry = model_->entry(row);
            launchFile(entry.path, entry.filename);
        }
    };
    _askIfMany(rows.size(), QStringLiteral("Open all %1 selected entries?"), open);
}

void RowActions::_askIfMany(std::size_t count, const QString& question, std::function<void()> action) {
    // The limit itself still runs at once: 10 rows open without a question, 11 bring it up.
    if (count <= kOpenWithoutAsking) {
        action();
        return;
    }
    // The callback shares ownership of the alert, so its answer can still be read when the
    // callback runs. The QPointer guards action, which may use this object: if the view was closed
    // meanwhile, nothing runs.
    auto alert = std::make_shared<AlertMan>();
    alert->showQuestion(owner_, QStringLiteral("Question for you..."), question.arg(windowstate::groupThousands(count)),
                        [alert, action = std::move(action), self = QPointer<RowActions>(this)] {
                            if (alert->answer && self) action();
                        });
}

void RowActions::showRowsInFolder(const std::vector<int>& rows) {
    // The file manager shows one window per folder: each folder once.
    std::vector<std::string> paths;
    std::vector<std::string_view> folders;
    for (const int row : rows) {
        if (row < 0 || row >= model_->rowCount()) continue;
        const EntryRef entry = model_->entry(row);
        // Of several files in one folder at most the first adds a path: /a/x and /a/y give only
        // /a/x.
        if (std::find(folders.begin(), folders.end(), entry.path) != folders.end() && !entry.isFolder()) continue;
        folders.push_back(entry.path);
        paths.push_back(entryPath(entry));
    }
    // Unlike in openRows, the paths are already copied out of the model here, so a later answer
    // acts on the entries chosen now, whatever the list holds by then.
    auto show = [paths] {
        for (const auto& path : paths) platform().showInFolder(path);
    };
    // The count is taken after the folders were merged: 50 selected files from one folder give one
    // path and no question.
    _askIfMany(paths.size(), QStringLiteral("Open %1 folders?"), show);
}

void RowActions::copyRows(const std::vector<int>& rows, CopyWhat what) {
    QStringList lines;
    for (const int row : rows) {
        if (row < 0 || row >= model_->rowCount()) continue;
        const EntryRef entry = model_->entry(row);
        switch (what) {
            case CopyWhat::Path:
                lines.append(fromUtf8(entryPath(entry)));
                break;
            case CopyWhat::Name:
                // A folder's name is the last part of its path.
                lines.append(fromUtf8(entry.isFolder() ? FileManager::_filename(entry.path) : entry.filename));
                break;
            case CopyWhat::Folder:
                lines.append(fromUtf8(entry.path));
                break;
        }
    }
    // An empty result must not wipe what the user copied earlier.
    if (lines.isEmpty()) return;
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

QMenu* RowActions::showRowMenu(const QPoint& globalPos) {
    // The menu's actions keep this copy of the selection, so they act on the rows selected when
    // the menu opened.
    const std::vector<int> rows = list_->selectedRows();
    if (rows.empty()) return nullptr;
    auto* menu = new QMenu(owner_);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [menu](const char* name, const QString& text, const QKeySequence& keys, auto action) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        if (!keys.isEmpty()) a->setShortcut(keys);
        // Some platforms hide shortcuts in context menus; entries with keys ask for them to be
        // shown.
        a->setShortcutVisibleInContextMenu(!keys.isEmpty());
        QObject::connect(a, &QAction::triggered, menu, action);
        return a;
    };
    add("openAction", QStringLiteral("Open"), QKeySequence(Qt::Key_Return), [this, rows] { openRows(rows); });
    add("showInFolderAction", QStringLiteral("Open containing folder"), QKeySequence(Qt::CTRL | Qt::Key_Return),
        [this, rows] { showRowsInFolder(rows); });
    menu->addSeparator();
    add("copyPathAction", QStringLiteral("Copy path"), QKeySequence::Copy,
        [this, rows] { copyRows(rows, CopyWhat::Path); });
    add("copyNameAction", QStringLiteral("Copy name"), QKeySequence(),
        [this, rows] { copyRows(rows, CopyWhat::Name); });
    add("copyFolderAction", QStringLiteral("Copy folder path"), QKeySequence(),
        [this, rows] { copyRows(rows, CopyWhat::Folder); });
    // popup returns without waiting for a choice, so the caller gets the menu while it is open and
    // must not keep the pointer past its closing.
    menu->popup(globalPos);
    return menu;
}

}  // namespace trovix
