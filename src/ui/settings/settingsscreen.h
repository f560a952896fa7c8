#pragma once

class QWidget;

namespace trovix {

// The settings page: picks, creates and deletes tabs and edits a tab's
// suffixes and folders. Opened over the main window and closed by its back
// arrow, which saves the settings with the restart check.
class SettingsScreen final {
public:
    // Opens a fresh page over the window that holds `over` and returns at once.
    static void open(QWidget* over);
};

}  // namespace trovix
