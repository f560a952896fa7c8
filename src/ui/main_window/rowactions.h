#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

class QMenu;
class QPoint;
class QWidget;

namespace trovix {

class FileListModel;
class FileListView;

// RowActions is what the rows of one file list offer: a click opens a row,
// Enter the selected rows, Ctrl+Enter shows them in their folders, Ctrl+C
// copies their paths, and a right-click brings up the row menu (Open, Open containing
// folder, Copy path, Copy name, Copy folder path). Opening more than 10 rows
// at once asks first. Dragged rows leave through the model (mimeData). Made
// by the view, whose child it is; it acts on the view's list and model, and
// its menus and questions belong to the view. UI thread only.
class RowActions final : public QObject {
    Q_OBJECT

public:
    // Connects itself to list's requests; owner is the view holding both.
    RowActions(QWidget* owner, FileListView* list, const FileListModel* model);

    // Opens a file (non-empty filename) with its program, or a folder.
    static void launchFile(std::string_view path, std::string_view filename);

    // What the row menu and the keys do with rows of the list (rows as
    // FileListView::selectedRows gives them).
    void openRows(const std::vector<int>& rows);
    void showRowsInFolder(const std::vector<int>& rows);
    enum class CopyWhat { Path, Name, Folder };
    // The rows' full paths, names or folder paths to the clipboard, one a line.
    void copyRows(const std::vector<int>& rows, CopyWhat what);
    // The row menu for the selected rows, shown at globalPos; null when no
    // row is selected. It deletes itself when closed.
    QMenu* showRowMenu(const QPoint& globalPos);

private:
    // The rows that Enter and Ctrl+Enter act on: the selected ones, else the current one.
    [[nodiscard]] std::vector<int> keyRows() const;
    // Runs action at once for count rows up to 10; for more, after a "Yes" to
    // question (its %1 the count).
    void _askIfMany(std::size_t count, const QString& question, std::function<void()> action);

    QWidget* owner_;
    FileListView* list_;
    const FileListModel* model_;
};

}  // namespace trovix
