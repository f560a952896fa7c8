#pragma once

#include <QString>

namespace trovix {

// The text that a tab bar or a drop-down list shows for a tab name: its first
// line, cut after kTabLabelLength characters with "…". A failure tab's name
// is a whole error text, often of several lines; the full name belongs in
// the tooltip.
inline constexpr int kTabLabelLength = 40;
[[nodiscard]] QString tabLabel(const QString& name);

}  // namespace trovix
