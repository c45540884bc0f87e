// The real message boxes: with a short text a QMessageBox with the style's icon, buttons and
// default button; with a long text (a RAID status of 1 MiB) the text in a scrollable, read-only
// area, the style's buttons on screen; and each answer as the style gives it.

#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace quorrin;
using ui::MessageAnswer;

// Lets MessageAnswer be a column type in the test tables and be fetched with QFETCH.
Q_DECLARE_METATYPE(ui::MessageAnswer)

namespace {

// About 1 MiB of RAID status lines.
QString longRaidText()
{
    QString text = QStringLiteral("Personalities : [raid1]\n");
    const QString line = QStringLiteral("md%1 : active raid1 sdb1[1] sda1[0] 1046528 blocks super 1.2 [2/2] [UU]\n");
    for (int i = 0; text.size() < qsizetype(1024) * 1024; ++i)
        text += line.arg(i);
    return text;
}

// Runs the action on the modal box once it is shown.
void whenShown(const std::function<void(QWidget*)>& action)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        action(box);
    });
    poll->start();
}

// Finds a button by its label without the mnemonic mark, so "&Yes" matches "Yes". text() returns a
// copy, so the button keeps its mark. Gives nullptr when no label matches.
QPushButton* buttonNamed(QWidget* box, const QString& text)
{
    for (QPushButton* button : box->findChildren<QPushButton*>())
        if (button->text().remove(QLatin1Char('&')) == text)
            return button;
    return nullptr;
}

}  // namespace

// Qt Test pairs each test slot with the slot of the same name plus "_data" and runs it once for
// each row of that table.
class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void shortTextInAMessageBox_data();
    void shortTextInAMessageBox();
    void longTextKeepsItsButtonsOnScreen_data();
    void longTextKeepsItsButtonsOnScreen();
};

void TestMessageBoxes::shortTextInAMessageBox_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<QString>("pressed");  // empty: Escape
    QTest::addColumn<MessageAnswer>("answer");

    const QStringList ok{QStringLiteral("OK")};
    const QStringList okCancel{QStringLiteral("OK"), QStringLiteral("Cancel")};
    const QStringList yesNo{QStringLiteral("Yes"), QStringLiteral("No")};
    const QStringList yesNoCancel{QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")};
    const int critical = QMessageBox::Critical;
    const int question = QMessageBox::Question;
    const int warning = QMessageBox::Warning;
    const int information = QMessageBox::Information;
    const int noIcon = QMessageBox::NoIcon;
    QTest::newRow("critical, OK") << 16 << critical << ok << "OK"
                                  << "OK" << MessageAnswer::Ok;
    QTest::newRow("critical, Escape") << 16 << critical << ok << "OK"
                                      << "" << MessageAnswer::Ok;
    QTest::newRow("question, Yes") << 36 << question << yesNo << "Yes"
                                   << "Yes" << MessageAnswer::Yes;
    QTest::newRow("question, No") << 36 << question << yesNo << "Yes"
                                  << "No" << MessageAnswer::No;
    QTest::newRow("question, Escape") << 36 << question << yesNo << "Yes"
                                      << "" << MessageAnswer::No;
    QTest::newRow("three ways, Yes") << 35 << question << yesNoCancel << "Yes"
                                     << "Yes" << MessageAnswer::Yes;
    QTest::newRow("three ways, No") << 35 << question << yesNoCancel << "Yes"
                                    << "No" << MessageAnswer::No;
    QTest::newRow("three ways, Cancel") << 35 << question << yesNoCancel << "Yes"
                                        << "Cancel" << MessageAnswer::Cancel;
    QTest::newRow("three ways, Escape") << 35 << question << yesNoCancel << "Yes"
                                        << "" << MessageAnswer::Cancel;
    QTest::newRow("warning, Yes") << 52 << warning << yesNo << "Yes"
                                  << "Yes" << MessageAnswer::Yes;
    QTest::newRow("warning, No") << 52 << warning << yesNo << "Yes"
                                 << "No" << MessageAnswer::No;
    QTest::newRow("warning, Escape") << 52 << warning << yesNo << "Yes"
                                     << "" << MessageAnswer::No;
    QTest::newRow("information, OK") << 64 << information << ok << "OK"
                                     << "OK" << MessageAnswer::Ok;
    QTest::newRow("information, Escape") << 64 << information << ok << "OK"
                                         << "" << MessageAnswer::Ok;
    QTest::newRow("prompt, OK") << 257 << noIcon << okCancel << "Cancel"
                                << "OK" << MessageAnswer::Ok;
    QTest::newRow("prompt, Cancel") << 257 << noIcon << okCancel << "Cancel"
                                    << "Cancel" << MessageAnswer::Cancel;
    QTest::newRow("prompt, Escape") << 257 << noIcon << okCancel << "Cancel"
                                    << "" << MessageAnswer::Cancel;
}

void TestMessageBoxes::shortTextInAMessageBox()
{
    QFETCH(int, style);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    QFETCH(QString, defaultButton);
    QFETCH(QString, pressed);
    QFETCH(MessageAnswer, answer);

    // What the box shows, taken while it is open; it is answered at once, so that a failure
    // never leaves it waiting.
    bool seen = false;
    bool isMessageBox = false;
    // No icon has the value -1 (NoIcon is 0), so a box that was never inspected cannot pass the
    // icon check.
    int shownIcon = -1;
    QStringList shownButtons;
    QString shownDefault;
    QString shownText;
    // Capturing the locals by reference works because show() below returns only after the box is
    // answered, while they still exist.
    whenShown([&](QWidget* box) {
        seen = true;
        // A box of another class leaves isMessageBox false but is still answered below, so the
        // test fails instead of hanging.
        if (auto* message = qobject_cast<QMessageBox*>(box)) {
            isMessageBox = true;
            shownIcon = int(message->icon());
            for (QAbstractButton* button : message->buttons())
                shownButtons << button->text().remove(QLatin1Char('&'));
            if (message->defaultButton() != nullptr)
                shownDefault = message->defaultButton()->text().remove(QLatin1Char('&'));
            shownText = message->text();
        }
        // A missing button falls back to Escape as well, which closes the box; the comparison of
        // the button labels then reports the missing one.
        QPushButton* press = pressed.isEmpty() ? nullptr : buttonNamed(box, pressed);
        if (press != nullptr)
            press->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
    // The line break goes in as "\r\n" and is expected back as "\n" alone in the check of
    // shownText.
    const MessageAnswer given = ui::messageBoxes().show(nullptr, style, QStringLiteral("web1 is offline.\r\nCheck it."),
                                                        QStringLiteral("web1"));

    QVERIFY(seen);
    QVERIFY(isMessageBox);
    QCOMPARE(given, answer);
    QCOMPARE(shownIcon, icon);
    // The order of the buttons depends on the platform's dialog layout, so both lists are sorted
    // and only the set of labels counts.
    shownButtons.sort();
    QStringList expectedButtons = buttons;
    expectedButtons.sort();
    QCOMPARE(shownButtons, expectedButtons);
    QCOMPARE(shownDefault, defaultButton);
    QCOMPARE(shownText, QStringLiteral("web1 is offline.\nCheck it."));
}

// Uses three of the styles from the short-text table, so a long text must give the same answers.
// The icon and the default button are not compared here.
void TestMessageBoxes::longTextKeepsItsButtonsOnScreen_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("pressed");  // empty: Escape
    QTest::addColumn<MessageAnswer>("answer");

    const QStringList okCancel{QStringLiteral("OK"), QStringLiteral("Cancel")};
    const QStringList yesNo{QStringLiteral("Yes"), QStringLiteral("No")};
    QTest::newRow("baseline prompt, OK") << 257 << okCancel << "OK" << MessageAnswer::Ok;
    QTest::newRow("baseline prompt, Cancel") << 257 << okCancel << "Cancel" << MessageAnswer::Cancel;
    QTest::newRow("baseline prompt, Escape") << 257 << okCancel << "" << MessageAnswer::Cancel;
    QTest::newRow("new RAID status, Yes") << 36 << yesNo << "Yes" << MessageAnswer::Yes;
    QTest::newRow("new RAID status, Escape") << 36 << yesNo << "" << MessageAnswer::No;
    QTest::newRow("RAID status unchanged") << 64 << QStringList{QStringLiteral("OK")} << "OK" << MessageAnswer::Ok;
}

void TestMessageBoxes::longTextKeepsItsButtonsOnScreen()
{
    QFETCH(int, style);
    QFETCH(QStringList, buttons);
    QFETCH(QString, pressed);
    QFETCH(MessageAnswer, answer);
    // Static, so the 1 MiB text is built once and shared by all rows.
    static const QString text = longRaidText();

    // What the box shows, taken while it is open; it is answered at once, so that a failure
    // never leaves it waiting.
    bool seen = false;
    QRect available;
    QRect frame;
    QList<QRect> buttonRects;
    int buttonCount = 0;
    bool readOnly = false;
    bool scrolls = false;
    QString shownText;
    whenShown([&](QWidget* box) {
        seen = true;
        // The available geometry leaves out areas such as panels, and the frame geometry includes
        // the window's borders and title, so the later check covers the whole window.
        available = box->screen()->availableGeometry();
        frame = box->frameGeometry();
        for (const QString& name : buttons) {
            const QPushButton* button = buttonNamed(box, name);
            // A missing or hidden button adds a null rectangle, which keeps buttonRects in step
            // with buttons by index. The position is mapped to global coordinates because the
            // screen's rectangle is in those too.
            buttonRects << (button != nullptr && button->isVisible()
                                ? QRect(button->mapToGlobal(QPoint(0, 0)), button->size())
                                : QRect());
        }
        // Counts every push button in the box, so an extra one beside those of the style fails the
        // test.
        buttonCount = int(box->findChildren<QPushButton*>().size());
        if (const auto* area = box->findChild<QPlainTextEdit*>()) {
            readOnly = area->isReadOnly();
            // A maximum above 0 means that the text is longer than the visible area.
            scrolls = area->verticalScrollBar()->maximum() > 0;
            shownText = area->toPlainText();
        }
        // Pressed only after all measurements, since the answer closes the box.
        QPushButton* press = pressed.isEmpty() ? nullptr : buttonNamed(box, pressed);
        if (press != nullptr)
            press->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
    const MessageAnswer given = ui::messageBoxes().show(nullptr, style, text, QStringLiteral("web1"));

    QVERIFY(seen);
    QCOMPARE(given, answer);
    QVERIFY2(available.contains(frame), "the box is larger than the screen");
    QCOMPARE(buttonCount, buttons.size());
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // The null check comes first so that a button that is not shown gets its own message
        // instead of being reported as off the screen.
        QVERIFY2(!buttonRects[i].isNull(), qPrintable(buttons[i] + QStringLiteral(" is not shown")));
        QVERIFY2(available.contains(buttonRects[i]), qPrintable(buttons[i] + QStringLiteral(" lies off the screen")));
    }
    QVERIFY(readOnly);
    QVERIFY(scrolls);
    // The full text must be in the area, neither cut nor shortened.
    QCOMPARE(shownText, text);
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
