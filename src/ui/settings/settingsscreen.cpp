#include "settings/settingsscreen.h"

namespace trovix {

// Placeholder until the page exists.
void SettingsScreen::open(QWidget*) {}

}  // namespace trovix
