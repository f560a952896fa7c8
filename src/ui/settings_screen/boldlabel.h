#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace trovix {

// A plain-text QLabel in the bold form of its font, as the settings page shows
// its title, its "Select Tab: " caption and its note.
[[nodiscard]] QLabel* boldLabel(const QString& text, QWidget* parent);

}  // namespace trovix
