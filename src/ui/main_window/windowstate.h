#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "file_index/scaninfo.h"
#include "main_window/columns.h"

class QSettings;

namespace trovix {

// What the window remembers between runs (its place and size, the list's
// column shares) and the texts of the list's status line. The settings live
// in the user's configuration folder (Qt's convention: trovix/window.conf
// below $XDG_CONFIG_HOME on Linux, the registry on Windows). UI thread only.
namespace windowstate {

// The window's settings; a file given to useSettingsFile (tests) replaces them.
[[nodiscard]] std::unique_ptr<QSettings> settings();
void useSettingsFile(const QString& iniFile);

// Where a window saved at `saved` goes now: there, when its title bar area
// (the top 40 pixels of the frame) lies mostly on one of the screens' free
// areas; else the saved size, shrunk to the first screen's free area and
// centred on it. Nothing when nothing was saved or no screen is known.
[[nodiscard]] std::optional<QRect> placeOnScreens(const QRect& saved, const QList<QRect>& screens);

// The column shares as the settings keep them, each column's share under its
// key ("name:4,folder:4,size:1,date:1"), and back. They are read by the keys
// of kColumns, so a column added or moved leaves the others' shares as they
// were: a column that the text does not name gets its default share, and a
// name of a column that is gone is passed over. Four bare numbers ("4,4,1,1",
// the form of earlier versions) are the shares of name, folder, size and date.
// A share that is not a positive number, or a text that names no column,
// gives nothing.
[[nodiscard]] QString sharesText(const ColumnShares& shares);
[[nodiscard]] std::optional<ColumnShares> sharesFromText(const QString& text);

// A count with "," between groups of three digits, whatever the locale: 983,073.
[[nodiscard]] QString groupThousands(std::uint64_t n);
// The status line: "12,345 of 983,073", then where the entries came from
// (a list built otherwise says nothing): "  ·  scanned 2026-12-16 13:04",
// "  ·  read from the cache file, scanned 2026-12-16 13:04" or, for a
// catalog, "  ·  " and catalogText.
[[nodiscard]] QString statusText(std::uint64_t shown, std::uint64_t total, const ScanInfo& info);
// Whose catalog a list is and how old, at now (seconds since the epoch):
// "catalog made on nas, 2026-12-17 03:00 (7 h ago)"; without a machine's
// name (no note beside the catalog) "catalog made 2026-12-17 03:00 (7 h ago)";
// without a time "catalog".
[[nodiscard]] QString catalogText(const ScanInfo& info, std::int64_t now);
// How long ago then was, at now: "just now", "12 min ago", "7 h ago" (up to
// two days), "3 days ago"; empty for a time ahead of now.
[[nodiscard]] QString ageText(std::int64_t then, std::int64_t now);
// The status line during a scan: "Scanning… 12,345 entries found".
[[nodiscard]] QString scanningText(std::uint64_t found);
// The status line while a search shows its first rows and counts the rest:
// "Counting…".
[[nodiscard]] QString countingText();

}  // namespace windowstate
}  // namespace trovix
