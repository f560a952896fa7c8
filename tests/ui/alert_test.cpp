// The two modal dialogs: their texts and buttons, that only their own buttons
// close them, and that the caller's continuation runs only after a button.
#include "main_window/alert.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <memory>

using namespace trovix;

namespace {

QString labelText(QDialog* dialog, const char* name) {
    auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
}

// The texts of the dialog's push buttons, in the order they sit in the row.
QStringList buttonTexts(QDialog* dialog) {
    QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QStringList texts;
    for (auto* b : buttons) texts << b->text();
    return texts;
}

}  // namespace

class AlertTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        window_ = std::make_unique<QWidget>();
        window_->resize(800, 600);
        auto* layout = new QVBoxLayout(window_.get());
        behind_ = new QPushButton(QStringLiteral("behind"), window_.get());
        behind_->setFixedSize(200, 60);
        layout->addWidget(behind_, 0, Qt::AlignLeft | Qt::AlignTop);
        owner_ = new QWidget(window_.get());
        layout->addWidget(owner_, 1);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanup() { window_.reset(); }

    void questionShowsTitleTextAndButtonsInOrder() {
        AlertMan alert;
        alert.showQuestion(owner_, QStringLiteral("Question for you..."),
                           QStringLiteral("Some changes require a program restart. Restart now?"));
        QDialog* dialog = alert.dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString::fromLatin1(kQuestionDialogName));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->parentWidget(), window_.get());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Question for you..."));
        QCOMPARE(labelText(dialog, kAlertTitleName), QStringLiteral("Question for you..."));
        QCOMPARE(labelText(dialog, kAlertTextName),
                 QStringLiteral("Some changes require a program restart. Restart now?"));
        QCOMPARE(buttonTexts(dialog), (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
        QVERIFY(dialog->findChild<QPushButton*>(QString::fromLatin1(kYesButtonName)));
        QVERIFY(dialog->findChild<QPushButton*>(QString::fromLatin1(kNoButtonName)));
        // No frame of the window system's, so no close button that would not close it.
        QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(kNoButtonName)), Qt::LeftButton);
        QCOMPARE(alert.choice, 1);
    }

    // The caller's buttons: the keyboard on the safe one, the index and the
    // answer of the one pressed.
    void choiceOfTheCallersButtons() {
        for (int pressed = 0; pressed < 3; ++pressed) {
            AlertMan alert;
            int continued = 0;
            alert.showChoice(owner_, QStringLiteral("Save the settings?"), QStringLiteral("Save them?"),
                             {{QStringLiteral("Yes"), kYesButtonName, true},
                              {QStringLiteral("No"), kNoButtonName, false},
                              {QStringLiteral("Cancel"), kCancelButtonName, false}},
                             2, [&] { ++continued; });
            QDialog* dialog = alert.dialog();
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QString::fromLatin1(kChoiceDialogName));
            QCOMPARE(buttonTexts(dialog), (QStringList{"Yes", "No", "Cancel"}));
            QTRY_COMPARE(dialog->focusWidget(),
                         dialog->findChild<QPushButton*>(QString::fromLatin1(kCancelButtonName)));
            QCOMPARE(alert.choice, -1);
            const char* names[] = {kYesButtonName, kNoButtonName, kCancelButtonName};
            QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(names[pressed])), Qt::LeftButton);
            QCOMPARE(continued, 1);
            QCOMPARE(alert.choice, pressed);
            QCOMPARE(alert.answer, pressed == 0);
        }
    }

    // The fixed message and one of the caller's texts, in the same form.
    void messageShowsItsTexts() {
        struct Case {
            bool fixed;
            QString title, text;
        };
        const Case cases[] = {
            {true, QStringLiteral("No no..."), QStringLiteral("Cannot delete all tabs, first create another tab")},
            {false, QStringLiteral("Settings not saved"),
             QStringLiteral("could not write settings.yaml: Is a directory\n\nWhat you typed stays.")},
        };
        for (const Case& c : cases) {
            AlertMan alert;
            bool done = false;
            if (c.fixed)
                alert.showMessage(owner_, [&] { done = true; });
            else
                alert.showMessage(owner_, c.title, c.text, [&] { done = true; });
            QDialog* dialog = alert.dialog();
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QString::fromLatin1(kMessageDialogName));
            QCOMPARE(dialog->windowModality(), Qt::WindowModal);
            QCOMPARE(dialog->windowTitle(), c.title);
            QCOMPARE(labelText(dialog, kAlertTitleName), c.title);
            QCOMPARE(labelText(dialog, kAlertTextName), c.text);
            QCOMPARE(buttonTexts(dialog), QStringList{QStringLiteral("Okay")});
            QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(kOkayButtonName)), Qt::LeftButton);
            QVERIFY(done);
            QVERIFY(alert.answer);
        }
    }

    // The keyboard starts on the safe answer, "No" (or a message's "Okay"),
    // so Enter alone answers "No"; "Yes" takes Tab and then Space or Enter.
    void keyboardStartsOnTheSafeAnswer() {
        {
            AlertMan alert;
            alert.answer = true;
            bool done = false;
            alert.showQuestion(owner_, QStringLiteral("Confirm delete"), QStringLiteral("Delete?"),
                               [&] { done = true; });
            QDialog* dialog = alert.dialog();
            auto* no = dialog->findChild<QPushButton*>(QString::fromLatin1(kNoButtonName));
            QCOMPARE(dialog->focusWidget(), no);
            QVERIFY(no->isDefault());
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
            QTRY_VERIFY(done);
            QVERIFY(!alert.answer);
        }
        {
            AlertMan alert;
            bool done = false;
            alert.showQuestion(owner_, QStringLiteral("Question for you..."), QStringLiteral("Restart now?"),
                               [&] { done = true; });
            QDialog* dialog = alert.dialog();
            auto* yes = dialog->findChild<QPushButton*>(QString::fromLatin1(kYesButtonName));
            yes->setFocus(Qt::TabFocusReason);
            QTest::keyClick(yes, Qt::Key_Space);
            QTRY_VERIFY(done);
            QVERIFY(alert.answer);
        }
        {
            AlertMan alert;
            alert.showMessage(owner_);
            QCOMPARE(alert.dialog()->focusWidget(),
                     alert.dialog()->findChild<QPushButton*>(QString::fromLatin1(kOkayButtonName)));
            QTest::mouseClick(alert.dialog()->focusWidget(), Qt::LeftButton);
        }
    }

    // Escape, the window system's close request, close() and a click on the
    // window behind leave each dialog open and its continuation unrun; then
    // its button closes it, sets the answer and runs the continuation once.
    void onlyTheDialogsOwnButtonsCloseIt() {
        struct Case {
            bool question;
            const char* button;
            bool answer;
        };
        const Case cases[] = {
            {true, kYesButtonName, true},
            {true, kNoButtonName, false},
            {false, kOkayButtonName, true},
        };
        for (const Case& c : cases) {
            const QString label = QString::fromLatin1(c.button);
            AlertMan alert;
            alert.answer = !c.answer;  // a fresh show starts from false whatever it held
            int continued = 0;
            bool answerSeen = !c.answer;
            auto done = [&] {
                ++continued;
                answerSeen = alert.answer;
            };
            if (c.question)
                alert.showQuestion(owner_, QStringLiteral("Confirm delete"),
                                   QStringLiteral("Are you sure you wish to delete the current tab?"), done);
            else
                alert.showMessage(owner_, done);
            QPointer<QDialog> dialog = alert.dialog();
            QVERIFY2(dialog, qPrintable(label));
            QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
            QCOMPARE(alert.answer, false);

            QTest::keyClick(dialog.data(), Qt::Key_Escape);
            QTest::keyClick(dialog->findChild<QPushButton*>(label), Qt::Key_Escape);
            QVERIFY2(!dialog->windowHandle()->close(), qPrintable(label));
            QVERIFY2(!dialog->close(), qPrintable(label));
            QSignalSpy behindClicks(behind_, &QPushButton::clicked);
            QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, behind_->geometry().center());
            QCOMPARE(behindClicks.count(), 0);
            QCoreApplication::processEvents();
            QVERIFY2(dialog && dialog->isVisible(), qPrintable(label));
            QCOMPARE(continued, 0);
            QCOMPARE(alert.dialog(), dialog.data());

            QTest::mouseClick(dialog->findChild<QPushButton*>(label), Qt::LeftButton);
            QCOMPARE(continued, 1);
            QCOMPARE(answerSeen, c.answer);
            QCOMPARE(alert.answer, c.answer);
            QVERIFY(!alert.dialog());
            QVERIFY(!dialog || !dialog->isVisible());
            QTRY_VERIFY2(!dialog, qPrintable(label));  // deleted once the event loop runs

            // With the dialog gone, the window behind takes clicks again.
            QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, behind_->geometry().center());
            QCOMPARE(behindClicks.count(), 1);
        }
    }

    void longTextScrollsInsideTheWindow() {
        QStringList lines;
        for (int i = 0; i < 300; ++i) lines << QStringLiteral("line %1 of a long question").arg(i);
        AlertMan alert;
        alert.showQuestion(owner_, QStringLiteral("Long"), lines.join(QLatin1Char('\n')));
        QDialog* dialog = alert.dialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* scroll = dialog->findChild<QScrollArea*>(QString::fromLatin1(kAlertScrollName));
        QVERIFY(scroll);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QVERIFY(dialog->height() <= window_->height());
        // The buttons stay reachable below the scrolling body.
        auto* yes = dialog->findChild<QPushButton*>(QString::fromLatin1(kYesButtonName));
        QVERIFY(yes->isVisible());
        QVERIFY(dialog->rect().contains(yes->geometry()));
        QTest::mouseClick(yes, Qt::LeftButton);
        QVERIFY(alert.answer);

        // A short text does not scroll.
        AlertMan brief;
        brief.showQuestion(owner_, QStringLiteral("Short"), QStringLiteral("Fine?"));
        QVERIFY(QTest::qWaitForWindowExposed(brief.dialog()));
        QCOMPARE(brief.dialog()
                     ->findChild<QScrollArea*>(QString::fromLatin1(kAlertScrollName))
                     ->verticalScrollBar()
                     ->maximum(),
                 0);
        QTest::mouseClick(brief.dialog()->findChild<QPushButton*>(QString::fromLatin1(kNoButtonName)), Qt::LeftButton);
    }

    // The usual way to hold the AlertMan: the continuation owns it, so it
    // lives exactly until the answer came.
    void continuationMayOwnTheAlert() {
        std::weak_ptr<AlertMan> weak;
        bool answered = false;
        {
            auto alert = std::make_shared<AlertMan>();
            weak = alert;
            alert->showQuestion(owner_, QStringLiteral("t"), QStringLiteral("q"),
                                [alert, &answered] { answered = alert->answer; });
        }
        QVERIFY(!weak.expired());
        QDialog* dialog = weak.lock()->dialog();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(kYesButtonName)), Qt::LeftButton);
        QVERIFY(answered);
        QVERIFY(weak.expired());
    }

    // When the AlertMan or the owner goes while the dialog is open, the dialog
    // closes and the continuation, which would reach them, never runs.
    void dialogGoesWithItsAlertOrOwner() {
        int continued = 0;
        QPointer<QDialog> dialog;
        {
            AlertMan alert;
            alert.showQuestion(owner_, QStringLiteral("t"), QStringLiteral("q"), [&] { ++continued; });
            dialog = alert.dialog();
            QVERIFY(dialog && dialog->isVisible());
        }
        QVERIFY(!dialog || !dialog->isVisible());
        QTRY_VERIFY(!dialog);
        QCOMPARE(continued, 0);

        std::weak_ptr<AlertMan> weak;
        {
            auto alert = std::make_shared<AlertMan>();
            weak = alert;
            alert->showMessage(owner_, [alert, &continued] { ++continued; });
            dialog = alert->dialog();
        }
        delete owner_;
        owner_ = nullptr;
        QVERIFY(weak.expired());
        QTRY_VERIFY(!dialog);
        QCOMPARE(continued, 0);
    }

private:
    std::unique_ptr<QWidget> window_;
    QPushButton* behind_ = nullptr;
    QWidget* owner_ = nullptr;
};

QTEST_MAIN(AlertTest)
#include "alert_test.moc"
