#pragma once

#include <QString>

class QWidget;

namespace quorrin::ui {

// Message box styles by their platform numbers.
enum MessageStyle : int {
    Critical = 16,             // critical icon, OK
    YesNoCancelQuestion = 35,  // question icon, Yes, No and Cancel; Yes the default, Escape Cancel
    YesNoQuestion = 36,        // question icon, Yes and No
    YesNoWarning = 52,         // exclamation icon, Yes and No
    Information = 64,          // information icon, OK
    OkCancelNoIcon = 257,      // OK and Cancel, Cancel the default, no icon
};

enum class MessageAnswer { Ok, Cancel, Yes, No };

// The one way the windows show a message box, so that tests can answer them.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box modally and returns the answer. A box closed without a button answers
    // Cancel (OK and Cancel boxes; Yes, No and Cancel boxes), No (Yes and No boxes) or Ok
    // (OK-only boxes). A long text is shown in a scrollable, read-only area, with the buttons
    // always on screen.
    virtual MessageAnswer show(QWidget* parent, int style, const QString& text, const QString& title) = 0;
};

// The message boxes in use: real QMessageBox windows unless a test installed its own.
MessageBoxes& messageBoxes();
// The message shown when a server picked in a window was removed from the store meanwhile.
QString serverGoneMessage(const QString& domain);

// Installs boxes for tests; nullptr restores the real ones. Not owned.
void setMessageBoxes(MessageBoxes* boxes);

}  // namespace quorrin::ui
