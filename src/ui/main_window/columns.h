#pragma once

#include <QtCore/qnamespace.h>

#include <array>
#include <optional>
#include <string_view>

#include "file_index/entrylist.h"
#include "search/search.h"

namespace trovix {

// The columns of the file list, left to right: the model's column numbers
// (also FileListModel::Name and so on).
namespace column {
enum Column : int { Name, Folder, Size, Date, ColumnCount };
}
using Column = column::Column;
inline constexpr int kColumnCount = column::ColumnCount;

// A toolbar button that shows and hides a column.
struct ColumnToggle {
    const char* buttonName;  // the button's object name
    const char* icon;        // :/icons/<icon>.svg
    const char* tooltip;
    bool shownAtStart;
    // Showing the column sorts the list by it, descending (the dates: newest
    // first); hiding a column sorted by puts the list back in folder-and-name
    // order in any case.
    bool sortsWhenShown = false;
};

// Everything the list knows of one column.
struct ColumnSpec {
    Column column;
    // Its name in the saved column shares (window.conf): never change it.
    const char* key;
    const char* title;  // the header's text
    // The cell's text for an entry.
    std::string_view (*text)(const EntryRef& entry);
    Qt::Alignment alignment;  // of the cell and of its header
    Qt::TextElideMode elide;  // where a text too long for the cell is cut
    double share;             // its part of the row's width, until the user drags a header edge
    // The cell never gets narrower than this text (a cut number or date says
    // nothing); null: only the list's least cell width.
    const char* widest;
    Order ascending, descending;  // a click on the header, and a second one
    // Where the query's matches it tints lie (Search::matchSpans): in the
    // name, in the path, or None for a column that tints none.
    MatchSpans::Where matched;
    // Its text is red on a folder's row, blue on a file's.
    bool colouredByKind;
    // The toolbar button that shows and hides it; without one it is always shown.
    std::optional<ColumnToggle> toggle;
};

inline constexpr Qt::Alignment kAlignLeft = Qt::AlignLeft | Qt::AlignVCenter;
inline constexpr Qt::Alignment kAlignRight = Qt::AlignRight | Qt::AlignVCenter;

// The one table of the file list's columns: the model's cells and headers,
// the view's shares and least widths, the saved shares, the header clicks'
// orders and the toolbar's column buttons are all made from it.
inline constexpr std::array<ColumnSpec, kColumnCount> kColumns = {{
    {.column = column::Name,
     .key = "name",
     .title = "Name",
     .text = [](const EntryRef& e) { return e.filename; },
     .alignment = kAlignLeft,
     .elide = Qt::ElideRight,
     .share = 4,
     .widest = nullptr,
     .ascending = Order::NameAscending,
     .descending = Order::NameDescending,
     .matched = MatchSpans::Where::Name,
     .colouredByKind = false,
     .toggle = std::nullopt},
    {.column = column::Folder,
     .key = "folder",
     .title = "Folder",
     .text = [](const EntryRef& e) { return e.path; },
     .alignment = kAlignLeft,
     .elide = Qt::ElideMiddle,  // a path's drive and last folders say the most
     .share = 4,
     .widest = nullptr,
     .ascending = Order::FolderAndName,
     .descending = Order::FolderAndNameReversed,
     .matched = MatchSpans::Where::Path,
     .colouredByKind = true,
     .toggle = std::nullopt},
    {.column = column::Size,
     .key = "size",
     .title = "Size",
     .text = [](const EntryRef& e) { return e.size; },
     .alignment = kAlignRight,
     .elide = Qt::ElideRight,
     .share = 1,
     .widest = "0000000",
     .ascending = Order::SmallestFirst,
     .descending = Order::LargestFirst,
     .matched = MatchSpans::Where::None,
     .colouredByKind = false,
     .toggle = ColumnToggle{.buttonName = "sizeButton",
                            .icon = "size",
                            .tooltip = "Show or hide the file size",
                            .shownAtStart = true}},
    {.column = column::Date,
     .key = "date",
     .title = "Date",
     .text = [](const EntryRef& e) { return e.datetime; },
     .alignment = kAlignLeft,
     .elide = Qt::ElideRight,
     .share = 1,
     .widest = "0000-00-00",
     .ascending = Order::OldestFirst,
     .descending = Order::NewestFirst,
     .matched = MatchSpans::Where::None,
     .colouredByKind = false,
     .toggle = ColumnToggle{.buttonName = "dateButton",
                            .icon = "date",
                            .tooltip = "Show or hide the file date",
                            .shownAtStart = false,
                            .sortsWhenShown = true}},
}};

constexpr bool columnsInOrder() {
    for (int c = 0; c < kColumnCount; ++c)
        if (kColumns[static_cast<std::size_t>(c)].column != c) return false;
    return true;
}
static_assert(columnsInOrder(), "kColumns lists the columns in the order of enum Column");

[[nodiscard]] constexpr const ColumnSpec& columnSpec(int column) { return kColumns[static_cast<std::size_t>(column)]; }

// A value per column, in column order.
using ColumnShares = std::array<double, kColumnCount>;
using ColumnFlags = std::array<bool, kColumnCount>;

[[nodiscard]] constexpr ColumnShares defaultShares() {
    ColumnShares shares{};
    for (const ColumnSpec& c : kColumns) shares[static_cast<std::size_t>(c.column)] = c.share;
    return shares;
}

// Which columns a new view shows: those without a button, and those whose
// button starts on.
[[nodiscard]] constexpr ColumnFlags shownAtStart() {
    ColumnFlags shown{};
    for (const ColumnSpec& c : kColumns)
        shown[static_cast<std::size_t>(c.column)] = !c.toggle || c.toggle->shownAtStart;
    return shown;
}

}  // namespace trovix
