#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace trovix {

// One modal dialog and the user's answer to it. The caller makes a fresh
// AlertMan per dialog, keeps it until `done` has run, then reads `answer`.
// Only the dialog's own buttons close it: Escape, the window's close button
// and clicks outside do nothing. UI thread only.
class AlertMan final {
public:
    bool answer = false;

    // A question over owner's window with the buttons "Yes" (answer true) and
    // "No" (answer false). Returns at once; done runs after a button was pressed.
    void showQuestion(QWidget* owner, const QString& title, const QString& text, std::function<void()> done = {});

    // The fixed message "No no..." / "Cannot delete all tabs, first create
    // another tab" with one button, "Okay" (answer true).
    void showMessage(QWidget* owner, std::function<void()> done = {});
};

}  // namespace trovix
