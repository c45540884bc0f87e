#include "ui/MessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace quorrin::ui {
namespace {

class RealMessageBoxes : public MessageBoxes {
public:
    MessageAnswer show(QWidget* parent, int style, const QString& text, const QString& title) override
    {
        QMessageBox box(parent);
        box.setWindowTitle(title);
        // A carriage return alone ends a line in a message box, as it did where these texts were written.
        QString shown = text;
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        box.setText(shown);
        box.setTextFormat(Qt::PlainText);

        QPushButton* ok = nullptr;
        QPushButton* cancel = nullptr;
        QPushButton* yes = nullptr;
        QPushButton* no = nullptr;
        switch (style) {
        case MessageStyle::YesNoQuestion:
        case MessageStyle::YesNoWarning:
            box.setIcon(style == MessageStyle::YesNoQuestion ? QMessageBox::Question : QMessageBox::Warning);
            yes = box.addButton(QMessageBox::Yes);
            no = box.addButton(QMessageBox::No);
            box.setDefaultButton(yes);
            box.setEscapeButton(no);
            break;
        case MessageStyle::OkCancelNoIcon:
            box.setIcon(QMessageBox::NoIcon);
            ok = box.addButton(QMessageBox::Ok);
            cancel = box.addButton(QMessageBox::Cancel);
            box.setDefaultButton(cancel);
            box.setEscapeButton(cancel);
            break;
        case MessageStyle::Information:
            box.setIcon(QMessageBox::Information);
            ok = box.addButton(QMessageBox::Ok);
            box.setDefaultButton(ok);
            box.setEscapeButton(ok);
            break;
        case MessageStyle::Critical:
        default:
            box.setIcon(QMessageBox::Critical);
            ok = box.addButton(QMessageBox::Ok);
            box.setDefaultButton(ok);
            box.setEscapeButton(ok);
            break;
        }
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        if (clicked != nullptr && clicked == yes)
            return MessageAnswer::Yes;
        if (clicked != nullptr && clicked == ok)
            return MessageAnswer::Ok;
        if (yes != nullptr)
            return MessageAnswer::No;
        if (cancel != nullptr)
            return MessageAnswer::Cancel;
        return MessageAnswer::Ok;
    }
};

RealMessageBoxes realBoxes;
MessageBoxes* installed = nullptr;

}  // namespace

MessageBoxes& messageBoxes()
{
    if (installed != nullptr)
        return *installed;
    return realBoxes;
}

void setMessageBoxes(MessageBoxes* boxes)
{
    installed = boxes;
}

QString serverGoneMessage(const QString& domain)
{
    return QStringLiteral("The server \"%1\" is no longer in the server list: it was removed meanwhile.").arg(domain);
}

}  // namespace quorrin::ui
