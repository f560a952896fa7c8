#include "main_window/alert.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "main_window/theme.h"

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

    void setCallbacks(std::function<void(int)> onAnswer, std::function<void()> detach) {
        onAnswer_ = std::move(onAnswer);
        detach_ = std::move(detach);
    }

    // Button `index` was pressed: close, then run the continuation.
    void answerWith(int index, bool yes) {
        if (closing_) return;
        closing_ = true;
        if (auto detach = std::exchange(detach_, nullptr)) detach();
        auto onAnswer = std::exchange(onAnswer_, nullptr);
        QPointer<AlertDialog> guard(this);
        done(yes ? Accepted : Rejected);
        // The continuation may destroy the AlertMan, the owner, even this dialog.
        if (onAnswer) onAnswer(index);
        if (guard) deleteLater();
    }

    // The strip at the top that stands for a title bar: a press there moves
    // the dialog, as the window system's title bar would.
    void setDragArea(QWidget* area) {
        dragArea_ = area;
        area->installEventFilter(this);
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
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dragArea_ && event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && windowHandle()) {
            windowHandle()->startSystemMove();
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }

    // The border that the window system's frame would have drawn.
    void paintEvent(QPaintEvent* event) override {
        QDialog::paintEvent(event);
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Dark), 1));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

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

    std::function<void(int)> onAnswer_;
    std::function<void()> detach_;
    QWidget* dragArea_ = nullptr;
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
          {{QStringLiteral("Yes"), kYesButtonName, true}, {QStringLiteral("No"), kNoButtonName, false}}, 1,
          std::move(done));
}

void AlertMan::showChoice(QWidget* owner, const QString& title, const QString& text, const std::vector<Choice>& buttons,
                          std::size_t safe, std::function<void()> done) {
    show_(owner, kChoiceDialogName, title, text, buttons, safe, std::move(done));
}

void AlertMan::showMessage(QWidget* owner, std::function<void()> done) {
    showMessage(owner, QStringLiteral("No no..."), QStringLiteral("Cannot delete all tabs, first create another tab"),
                std::move(done));
}

void AlertMan::showMessage(QWidget* owner, const QString& title, const QString& text, std::function<void()> done) {
    show_(owner, kMessageDialogName, title, text, {{QStringLiteral("Okay"), kOkayButtonName, true}}, 0,
          std::move(done));
}

void AlertMan::closeDialog_() {
    if (dialog_) static_cast<AlertDialog*>(dialog_.data())->dismiss();
    dialog_ = nullptr;
}

void AlertMan::show_(QWidget* owner, const char* objectName, const QString& title, const QString& text,
                     const std::vector<Choice>& buttons, std::size_t safe, std::function<void()> done) {
    closeDialog_();
    answer = false;
    choice = -1;

    QWidget* window = owner ? owner->window() : nullptr;
    auto* dialog = new AlertDialog(window);
    dialog->setObjectName(QString::fromLatin1(objectName));
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    dialog->setAccessibleDescription(text.left(200));
    // No frame of the window system's: its close button could not close the
    // dialog (closeEvent ignores the request), and a window manager that
    // ignores the hint against it would show one all the same.
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    // The title in a strip of the window's header colour, by which the
    // dialog is dragged.
    auto* header = new QWidget(dialog);
    header->setObjectName(QStringLiteral("alertHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#alertHeader { background: %1; } #alertHeader QLabel { color: #ffffff; }")
                              .arg(headerColorName()));
    header->setCursor(Qt::SizeAllCursor);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 8, 16, 8);
    auto* titleLabel = new QLabel(title, header);
    titleLabel->setObjectName(QString::fromLatin1(kAlertTitleName));
    titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    headerRow->addWidget(titleLabel);
    outer->addWidget(header);
    dialog->setDragArea(header);

    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(16);
    outer->addLayout(layout);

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
    // The keyboard starts on the safe answer: "No" of a question, the one
    // button of a message. Enter answers with the focused button, so it alone
    // never says "Yes"; Tab reaches "Yes", Space or Enter presses it.
    QPushButton* safeButton = nullptr;
    std::vector<bool> answers;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const Choice& b = buttons[i];
        auto* button = new QPushButton(b.text, dialog);
        button->setObjectName(QString::fromLatin1(b.objectName));
        button->setAutoDefault(true);
        button->setAccessibleDescription(
            QStringLiteral("Answers \u201c%1\u201d with \u201c%2\u201d").arg(title, b.text));
        if (i == safe) safeButton = button;
        const bool yes = b.answer;
        const int index = static_cast<int>(i);
        QObject::connect(button, &QPushButton::clicked, dialog,
                         [dialog, index, yes] { dialog->answerWith(index, yes); });
        row->addWidget(button);
        answers.push_back(b.answer);
    }
    layout->addLayout(row);

    dialog->setCallbacks(
        [this, answers, done = std::move(done)](int index) {
            choice = index;
            answer = answers[static_cast<std::size_t>(index)];
            if (done) done();
        },
        [this] { dialog_ = nullptr; });
    if (owner) QObject::connect(owner, &QObject::destroyed, dialog, [dialog] { dialog->dismiss(); });

    dialog_ = dialog;
    dialog->adjustSize();
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    if (safeButton) {
        safeButton->setDefault(true);
        safeButton->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace trovix
