#include "main_window/alert.h"

namespace trovix {

// Placeholder until the dialogs exist: answers "No" at once.
void AlertMan::showQuestion(QWidget*, const QString&, const QString&, std::function<void()> done) {
    answer = false;
    if (done) done();
}

void AlertMan::showMessage(QWidget*, std::function<void()> done) {
    answer = true;
    if (done) done();
}

}  // namespace trovix
