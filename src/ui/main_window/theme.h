#pragma once

#include <QColor>
#include <QRgb>
#include <QString>

namespace trovix {

// The blue of the main window's header (its title bar and tab bar). The
// settings page's title bar and the busy indicator take it from here, so that
// they read as parts of the window. The app icon, an SVG file, spells the same
// blue out itself (resources/icons/trovix.svg).
inline constexpr QRgb kHeaderColor = qRgb(0x1f, 0x4e, 0x8c);

// kHeaderColor as a style sheet writes it: "#1f4e8c".
[[nodiscard]] inline QString headerColorName() { return QColor(kHeaderColor).name(); }

}  // namespace trovix
