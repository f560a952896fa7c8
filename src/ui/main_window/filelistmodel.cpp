#include "main_window/filelistmodel.h"

#include <QBrush>
#include <QColor>
#include <QMimeData>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <vector>

namespace trovix {
namespace {

const QColor kFolderRowColor(0xc6, 0x28, 0x28);  // red: the row is a folder
const QColor kFileRowColor(0x15, 0x65, 0xc0);    // blue: the row is a file

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A long text as a tooltip of lines of at most kTooltipLine characters, each
// broken after a separator or a space where there is one: a long path then
// shows whole without covering the screen.
constexpr qsizetype kTooltipLine = 72;

QString wrappingTooltip(const QString& plain) {
    if (plain.size() <= kTooltipLine) return plain;
    QStringList lines;
    qsizetype start = 0;
    while (plain.size() - start > kTooltipLine) {
        qsizetype cut = start + kTooltipLine;
        for (qsizetype i = cut; i > start + kTooltipLine / 2; --i) {
            const QChar c = plain.at(i - 1);
            if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(' ')) {
                cut = i;
                break;
            }
        }
        lines.append(plain.mid(start, cut - start));
        start = cut;
    }
    lines.append(plain.mid(start));
    return lines.join(QLatin1Char('\n'));
}

// Byte spans of a UTF-8 text as UTF-16 spans of the same text.
QVariantList utf16Spans(std::string_view text, const std::vector<textmatch::Span>& spans) {
    QVariantList out;
    auto at = [text](std::size_t byte) {
        return static_cast<int>(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min(byte, text.size()))).size());
    };
    for (const auto& span : spans)
        if (span.end > span.begin) out.append(QPoint(at(span.begin), at(span.end)));
    return out;
}

const std::shared_ptr<const SearchResult>& emptyResult() {
    static const auto empty = std::make_shared<const SearchResult>();
    return empty;
}

}  // namespace

std::string entryPath(const EntryRef& entry) { return joinedPath(entry.path, entry.filename); }

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent), result_(emptyResult()) {}

void FileListModel::setResult(std::shared_ptr<const SearchResult> result, std::vector<std::string> tokens) {
    beginResetModel();
    result_ = result ? std::move(result) : emptyResult();
    tokens_ = std::move(tokens);
    endResetModel();
}

bool FileListModel::extendResult(std::shared_ptr<const SearchResult> result) {
    const auto& now = result_->rows;
    if (!result || result->list != result_->list || result->rows.size() < now.size() ||
        !std::equal(now.begin(), now.end(), result->rows.begin()))
        return false;
    const auto first = static_cast<int>(now.size()), last = static_cast<int>(result->rows.size()) - 1;
    if (last < first) {
        result_ = std::move(result);
        return true;
    }
    beginInsertRows({}, first, last);
    result_ = std::move(result);
    endInsertRows();
    return true;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(result_->size());
}

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
        case Qt::ToolTipRole: {
            const QString shown = data(index, Qt::DisplayRole).toString();
            return shown.trimmed().isEmpty() ? QVariant() : QVariant(wrappingTooltip(shown));
        }
        case MatchRole: {
            const ColumnSpec& column = columnSpec(index.column());
            if (tokens_.empty() || column.matched == MatchSpans::Where::None) return QVariantList();
            const EntryRef e = entry(index.row());
            const MatchSpans found = Search::matchSpans(tokens_, e);
            if (found.where != column.matched) return QVariantList();
            return utf16Spans(column.text(e), found.spans);
        }
        case Qt::DisplayRole:
            return text(columnSpec(index.column()).text(entry(index.row())));
        case Qt::ForegroundRole:
            if (columnSpec(index.column()).colouredByKind)
                return QBrush(entry(index.row()).isFolder() ? kFolderRowColor : kFileRowColor);
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(columnSpec(index.column()).alignment);
        default:
            return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(columnSpec(section).title);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columnSpec(section).alignment);
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList FileListModel::mimeTypes() const { return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")}; }

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() < rowCount()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty()) return nullptr;
    QList<QUrl> urls;
    QStringList lines;
    for (const int row : rows) {
        const std::string path = entryPath(entry(row));
        const QString text = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
        urls.append(QUrl::fromLocalFile(text));
        lines.append(text);
    }
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    mime->setText(lines.join(QLatin1Char('\n')));
    return mime;
}

SearchResult reordered(const SearchResult& result, Order order) {
    SearchResult out;
    out.list = result.list;
    out.showable = result.showable;
    if (!result.list || result.rows.empty()) return out;
    const EntryList& list = *result.list;
    std::vector<std::uint64_t> wanted((list.size() + 63) / 64, 0);  // a bit per entry
    for (const auto row : result.rows) wanted[row / 64] |= std::uint64_t{1} << (row % 64);
    out.rows.reserve(result.rows.size());
    for (const auto row : list.order(order))
        if ((wanted[row / 64] >> (row % 64) & 1) != 0) out.rows.push_back(row);
    return out;
}

}  // namespace trovix
