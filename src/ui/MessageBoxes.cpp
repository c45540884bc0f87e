/*
 * Shows the program's message boxes and turns the button pressed into a MessageAnswer. Callers go
 * through messageBoxes(), which gives the installed replacement or, without one, the real boxes.
 * The real ones normalise line ends, then choose by length between a QMessageBox and a scrollable
 * dialog. Both take icon, buttons, default and escape answer from buttonsOf, so a style behaves
 * alike in either form.
 */
#include "ui/MessageBoxes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace quorrin::ui {
namespace {

// A text longer than this, in lines or in characters, is shown in a scrollable area: a message
// box grows with its text and would push its buttons off the screen.
constexpr qsizetype kLongTextLines = 30;
constexpr qsizetype kLongTextCharacters = 4000;

// 30 line breaks make 31 lines, hence the >=; a text of 4000 characters is still short, one of
// 4001 is long. Only '\n' is counted, so carriage returns must be converted before the call.
bool isLongText(const QString& text)
{
    return text.size() > kLongTextCharacters || text.count(QLatin1Char('\n')) >= kLongTextLines;
}

// The buttons, default and escape answer of each style.
struct StyleButtons {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QPair<QDialogButtonBox::StandardButton, MessageAnswer>> buttons;
    // Both answers are compared with those in the list to find their buttons; the escape answer is
    // also returned when no button was pressed.
    MessageAnswer defaultAnswer = MessageAnswer::Ok;
    MessageAnswer escapeAnswer = MessageAnswer::Ok;
};

// The style is a plain int, so a number outside MessageStyle can arrive; it gets the critical icon
// and a single OK.
StyleButtons buttonsOf(int style)
{
    switch (style) {
    case MessageStyle::YesNoQuestion:
    case MessageStyle::YesNoWarning:
        return {style == MessageStyle::YesNoQuestion ? QMessageBox::Question : QMessageBox::Warning,
                {{QDialogButtonBox::Yes, MessageAnswer::Yes}, {QDialogButtonBox::No, MessageAnswer::No}},
                MessageAnswer::Yes,
                MessageAnswer::No};
    case MessageStyle::YesNoCancelQuestion:
        return {QMessageBox::Question,
                {{QDialogButtonBox::Yes, MessageAnswer::Yes},
                 {QDialogButtonBox::No, MessageAnswer::No},
                 {QDialogButtonBox::Cancel, MessageAnswer::Cancel}},
                MessageAnswer::Yes,
                MessageAnswer::Cancel};
    // Cancel is the default as well as the escape answer, so pressing Enter at once declines.
    case MessageStyle::OkCancelNoIcon:
        return {QMessageBox::NoIcon,
                {{QDialogButtonBox::Ok, MessageAnswer::Ok}, {QDialogButtonBox::Cancel, MessageAnswer::Cancel}},
                MessageAnswer::Cancel,
                MessageAnswer::Cancel};
    case MessageStyle::Information:
        return {QMessageBox::Information,
                {{QDialogButtonBox::Ok, MessageAnswer::Ok}},
                MessageAnswer::Ok,
                MessageAnswer::Ok};
    case MessageStyle::Critical:
    default:
        return {
            QMessageBox::Critical, {{QDialogButtonBox::Ok, MessageAnswer::Ok}}, MessageAnswer::Ok, MessageAnswer::Ok};
    }
}

// A long text in a read-only, scrollable area, with the style's icon and buttons below it; the
// box never grows past the screen's available area, so its buttons stay on screen.
MessageAnswer showLongText(QWidget* parent, int style, const QString& text, const QString& title)
{
    const StyleButtons kind = buttonsOf(style);
    QDialog box(parent);
    box.setObjectName(QStringLiteral("LongMessageBox"));
    box.setWindowTitle(title);
    box.setModal(true);

    auto* layout = new QVBoxLayout(&box);
    auto* row = new QHBoxLayout;
    layout->addLayout(row, 1);
    if (kind.icon != QMessageBox::NoIcon) {
        auto* icon = new QLabel(&box);
        const QStyle::StandardPixmap pixmap = kind.icon == QMessageBox::Question ? QStyle::SP_MessageBoxQuestion
            : kind.icon == QMessageBox::Warning                                  ? QStyle::SP_MessageBoxWarning
            : kind.icon == QMessageBox::Information                              ? QStyle::SP_MessageBoxInformation
                                                                                 : QStyle::SP_MessageBoxCritical;
        // The size comes from the style, which keeps the icon as large as in an ordinary message
        // box.
        const int extent = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        icon->setPixmap(box.style()->standardIcon(pixmap, nullptr, &box).pixmap(extent, extent));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
    }
    auto* area = new QPlainTextEdit(&box);
    area->setObjectName(QStringLiteral("MessageText"));
    area->setReadOnly(true);
    // Long lines scroll sideways instead of wrapping, and with the fixed-width font text aligned
    // in columns stays aligned.
    area->setLineWrapMode(QPlainTextEdit::NoWrap);
    area->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    area->setPlainText(text);
    row->addWidget(area, 1);

    auto* buttons = new QDialogButtonBox(&box);
    // Starts as the escape answer and is changed only by a click, so closing the dialog in another
    // way returns it unchanged.
    MessageAnswer answer = kind.escapeAnswer;
    QPushButton* defaultButton = nullptr;
    for (const auto& [standard, meaning] : kind.buttons) {
        QPushButton* button = buttons->addButton(standard);
        // The handler holds references to box and answer, which is sound because both live in this
        // function until exec() has returned. meaning is copied, since the loop variable ends with
        // each pass.
        QObject::connect(button, &QPushButton::clicked, &box, [&box, &answer, meaning = meaning] {
            answer = meaning;
            box.done(QDialog::Accepted);
        });
        if (meaning == kind.defaultAnswer)
            defaultButton = button;
    }
    layout->addWidget(buttons);
    if (defaultButton != nullptr) {
        defaultButton->setDefault(true);
        defaultButton->setFocus();
    }

    // The parent's screen is preferred, so that the box opens on the monitor where the user is
    // working.
    const QScreen* screen = parent != nullptr && parent->screen() != nullptr ? parent->screen()
                                                                             : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect available = screen->availableGeometry();
        // Room for a window frame and title bar around the box.
        const QSize limit = available.size() - QSize(40, 80);
        box.setMaximumSize(limit);
        // With 1920 x 1040 available the limit is 1880 x 960 and the box opens at 760 x 560; with
        // 640 x 480 the limit of 600 x 400 wins.
        box.resize(std::min(limit.width(), 760), std::min(limit.height(), 560));
        box.move(available.center() - QPoint(box.width() / 2, box.height() / 2));
    }
    // Escape and the window's close button answer as the style's escape button would.
    box.exec();
    return answer;
}

class RealMessageBoxes : public MessageBoxes {
public:
    MessageAnswer show(QWidget* parent, int style, const QString& text, const QString& title) override
    {
        // A carriage return alone ends a line in a message box, as it did where these texts were written.
        QString shown = text;
        // Pairs go first: replacing '\r' alone beforehand would turn each "\r\n" into two line
        // breaks.
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (isLongText(shown))
            return showLongText(parent, style, shown, title);

        QMessageBox box(parent);
        box.setWindowTitle(title);
        box.setText(shown);
        // Plain text keeps Qt from reading markup into a message, which may contain names or error
        // texts with '<' in them.
        box.setTextFormat(Qt::PlainText);

        const StyleButtons kind = buttonsOf(style);
        box.setIcon(kind.icon);
        // Remembers the answer behind each button, so that the clicked one can be looked up by its
        // pointer after exec().
        QList<QPair<QAbstractButton*, MessageAnswer>> added;
        for (const auto& [standard, meaning] : kind.buttons) {
            // QMessageBox and QDialogButtonBox number their standard buttons alike.
            QPushButton* button = box.addButton(static_cast<QMessageBox::StandardButton>(standard));
            added.append({button, meaning});
            if (meaning == kind.defaultAnswer)
                box.setDefaultButton(button);
            if (meaning == kind.escapeAnswer)
                box.setEscapeButton(button);
        }
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        for (const auto& [button, meaning] : added) {
            if (clicked != nullptr && clicked == button)
                return meaning;
        }
        // Reached when the box ended without one of the added buttons.
        return kind.escapeAnswer;
    }
};

RealMessageBoxes realBoxes;
MessageBoxes* installed = nullptr;

}  // namespace

MessageBoxes& messageBoxes()
{
    // Looked up at each call, so a replacement takes effect for the next box. Callers should not
    // keep the reference across setMessageBoxes.
    if (installed != nullptr)
        return *installed;
    return realBoxes;
}

void setMessageBoxes(MessageBoxes* boxes)
{
    // Just the pointer is stored: the object must outlive its use here, and be replaced or reset
    // with nullptr before it is destroyed.
    installed = boxes;
}

QString serverGoneMessage(const QString& domain)
{
    return QStringLiteral("The server \"%1\" is no longer in the server list: it was removed meanwhile.").arg(domain);
}

}  // namespace quorrin::ui
