#include "main_window/filelistmodel.h"

#include <QBrush>
#include <QColor>
#include <QString>
#include <vector>

namespace trovix {
namespace {

const QColor kFolderRowColor(0xc6, 0x28, 0x28);  // red: the row is a folder
const QColor kFileRowColor(0x15, 0x65, 0xc0);    // blue: the row is a file

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

const std::shared_ptr<const SearchResult>& emptyResult() {
    static const auto empty = std::make_shared<const SearchResult>();
    return empty;
}

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent), result_(emptyResult()) {}

void FileListModel::setResult(std::shared_ptr<const SearchResult> result) {
    beginResetModel();
    result_ = result ? std::move(result) : emptyResult();
    endResetModel();
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(result_->size());
}

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            const EntryRef e = entry(index.row());
            switch (index.column()) {
                case Name:
                    return text(e.filename);
                case Folder:
                    return text(e.path);
                case Size:
                    return text(e.size);
                case Date:
                    return text(e.datetime);
                default:
                    return {};
            }
        }
        case Qt::ForegroundRole:
            if (index.column() == Folder)
                return QBrush(entry(index.row()).isFolder() ? kFolderRowColor : kFileRowColor);
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == Size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

SearchResult reordered(const SearchResult& result, Order order) {
    SearchResult out;
    out.list = result.list;
    if (!result.list || result.rows.empty()) return out;
    const EntryList& list = *result.list;
    std::vector<unsigned char> wanted(list.size(), 0);
    for (const auto row : result.rows) wanted[row] = 1;
    out.rows.reserve(result.rows.size());
    for (const auto row : order == Order::NewestFirst ? list.dateOrder() : list.nameOrder())
        if (wanted[row]) out.rows.push_back(row);
    return out;
}

}  // namespace trovix
