#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

class QWidget;

namespace trovix {

// objectNames of the dialogs and their parts, so that callers and tests can
// find them (QWidget::findChild, QApplication::topLevelWidgets).
inline constexpr char kQuestionDialogName[] = "alertQuestion";
inline constexpr char kMessageDialogName[] = "alertMessage";
inline constexpr char kAlertTitleName[] = "alertTitle";
inline constexpr char kAlertTextName[] = "alertText";
inline constexpr char kAlertScrollName[] = "alertScroll";
inline constexpr char kYesButtonName[] = "alertYes";
inline constexpr char kNoButtonName[] = "alertNo";
inline constexpr char kOkayButtonName[] = "alertOkay";
inline constexpr char kChoiceDialogName[] = "alertChoice";
inline constexpr char kCancelButtonName[] = "alertCancel";

// One modal dialog and the user's answer to it. The caller makes a fresh
// AlertMan per dialog, keeps it until `done` has run, then reads `answer`
// (or `choice`). Only the dialog's own buttons close it: Escape, the window
// system's close request and clicks outside do nothing. So that nothing
// seems to offer a way out that does not work, the dialog has no frame of
// the window system's (no close button): it draws its own border and title
// bar, by which it can be dragged. UI thread only.
//
// The dialog is window-modal over the window that holds `owner` and is shown
// with QDialog::open(), so the show calls return at once and `done` runs from
// the event loop after a button was pressed. Destroying the AlertMan while its
// dialog is open closes the dialog without running `done`; so does destroying
// `owner`. A `done` that holds the AlertMan (a shared_ptr capture) keeps it
// alive until the answer came.
class AlertMan final {
public:
    bool answer = false;
    // The index of the button pressed in showChoice's list (showQuestion:
    // 0 "Yes", 1 "No"; showMessage: 0); -1 before an answer.
    int choice = -1;

    // A button of showChoice: its text, its objectName, and the answer it
    // gives (besides its index in `choice`).
    struct Choice {
        QString text;
        const char* objectName;
        bool answer = false;
    };

    AlertMan() = default;
    ~AlertMan();
    // The dialog writes into this very object: a copy would never see the answer.
    AlertMan(const AlertMan&) = delete;
    AlertMan& operator=(const AlertMan&) = delete;

    // A question over owner's window with the buttons "Yes" (answer true) and
    // "No" (answer false). Returns at once; done runs after a button was pressed.
    void showQuestion(QWidget* owner, const QString& title, const QString& text, std::function<void()> done = {});

    // The fixed message "No no..." / "Cannot delete all tabs, first create
    // another tab" with one button, "Okay" (answer true).
    void showMessage(QWidget* owner, std::function<void()> done = {});
    // A message of the caller's, in the same form: title, text, "Okay".
    void showMessage(QWidget* owner, const QString& title, const QString& text, std::function<void()> done = {});

    // A question with the caller's buttons, left to right; the keyboard
    // starts on buttons[safe]. done runs after a button was pressed, with
    // `choice` its index and `answer` its Choice::answer.
    void showChoice(QWidget* owner, const QString& title, const QString& text, const std::vector<Choice>& buttons,
                    std::size_t safe, std::function<void()> done = {});

    // The dialog while it is open (before its button's `done` runs), else null.
    [[nodiscard]] QDialog* dialog() const { return dialog_; }

private:
    void show_(QWidget* owner, const char* objectName, const QString& title, const QString& text,
               const std::vector<Choice>& buttons, std::size_t safe, std::function<void()> done);
    void closeDialog_();

    QPointer<QDialog> dialog_;
};

}  // namespace trovix
