#include "main_window/alert.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace trovix {
namespace {

// A dialog that only its own buttons close. It carries the continuation of
// the AlertMan that showed it: `onAnswer` runs once, after a button closed the
// dialog; `detach` tells the AlertMan that the dialog is gone. Both are dropped
// without running the continuation when the dialog is dismissed otherwise.
class AlertDialog final : public QDialog {
public:
    explicit AlertDialog(QWidget* parent) : QDialog(parent) {}

    ~AlertDialog() override { dropCallbacks(); }

    void setCallbacks(std::function<void(bool)> onAnswer, std::function<void()> detach) {
        onAnswer_ = std::move(onAnswer);
        detach_ = std::move(detach);
    }

    // A button was pressed: close, then run the continuation.
    void answerWith(bool yes) {
        if (closing_) return;
        closing_ = true;
        if (auto detach = std::exchange(detach_, nullptr)) detach();
        auto onAnswer = std::exchange(onAnswer_, nullptr);
        QPointer<AlertDialog> guard(this);
        done(yes ? Accepted : Rejected);
        // The continuation may destroy the AlertMan, the owner, even this dialog.
        if (onAnswer) onAnswer(yes);
        if (guard) deleteLater();
    }

    // Closes without an answer: the continuation never runs.
    void dismiss() {
        if (closing_) return;
        closing_ = true;
        dropCallbacks();
        done(Rejected);
        deleteLater();
    }

    // Escape and the close request of the window system both end up here.
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override {
        if (closing_)
            event->accept();
        else
            event->ignore();
    }

private:
    void dropCallbacks() {
        // detach first: dropping onAnswer may release the AlertMan itself.
        if (auto detach = std::exchange(detach_, nullptr)) detach();
        auto onAnswer = std::exchange(onAnswer_, nullptr);
    }

    std::function<void(bool)> onAnswer_;
    std::function<void()> detach_;
    bool closing_ = false;
};

// The body's width, and the most of the window's height that it may take
// before it scrolls.
constexpr int kBodyWidth = 400;
constexpr int kBodyMaxHeight = 320;

}  // namespace

AlertMan::~AlertMan() { closeDialog_(); }

void AlertMan::showQuestion(QWidget* owner, const QString& title, const QString& text, std::function<void()> done) {
    show_(owner, kQuestionDialogName, title, text,
          {{QStringLiteral("Yes"), kYesButtonName, true}, {QStringLiteral("No"), kNoButtonName, false}},
          std::move(done));
}

void AlertMan::showMessage(QWidget* owner, std::function<void()> done) {
    showMessage(owner, QStringLiteral("No no..."), QStringLiteral("Cannot delete all tabs, first create another tab"),
                std::move(done));
}

void AlertMan::showMessage(QWidget* owner, const QString& title, const QString& text, std::function<void()> done) {
    show_(owner, kMessageDialogName, title, text, {{QStringLiteral("Okay"), kOkayButtonName, true}}, std::move(done));
}

void AlertMan::closeDialog_() {
    if (dialog_) static_cast<AlertDialog*>(dialog_.data())->dismiss();
    dialog_ = nullptr;
}

void AlertMan::show_(QWidget* owner, const char* objectName, const QString& title, const QString& text,
                     std::initializer_list<Button> buttons, std::function<void()> done) {
    closeDialog_();
    answer = false;

    QWidget* window = owner ? owner->window() : nullptr;
    auto* dialog = new AlertDialog(window);
    dialog->setObjectName(QString::fromLatin1(objectName));
    dialog->setWindowTitle(title);
    // No close button in the frame where the window manager honours the hint;
    // where it does not, closeEvent ignores the request.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);

    // The title also inside the dialog: not every window manager draws a frame.
    auto* titleLabel = new QLabel(title, dialog);
    titleLabel->setObjectName(QString::fromLatin1(kAlertTitleName));
    titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    layout->addWidget(titleLabel);

    auto* body = new QLabel(text);
    body->setObjectName(QString::fromLatin1(kAlertTextName));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QString::fromLatin1(kAlertScrollName));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    // As tall as the text needs, up to half the window (or kBodyMaxHeight
    // without one); a longer text scrolls.
    const int maxHeight = window ? std::clamp(window->height() / 2, 60, 2 * kBodyMaxHeight) : kBodyMaxHeight;
    const int needed = body->heightForWidth(kBodyWidth) + 2;
    scroll->setFixedSize(kBodyWidth + scroll->verticalScrollBar()->sizeHint().width(), std::min(needed, maxHeight));
    layout->addWidget(scroll);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const Button& b : buttons) {
        auto* button = new QPushButton(b.text, dialog);
        button->setObjectName(QString::fromLatin1(b.objectName));
        // No default button: Enter alone never answers a question.
        button->setAutoDefault(false);
        const bool yes = b.answer;
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, yes] { dialog->answerWith(yes); });
        row->addWidget(button);
    }
    layout->addLayout(row);

    dialog->setCallbacks(
        [this, done = std::move(done)](bool yes) {
            answer = yes;
            if (done) done();
        },
        [this] { dialog_ = nullptr; });
    if (owner) QObject::connect(owner, &QObject::destroyed, dialog, [dialog] { dialog->dismiss(); });

    dialog_ = dialog;
    dialog->adjustSize();
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace trovix
