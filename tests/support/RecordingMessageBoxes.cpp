/*
 * Puts itself in the place of the program's message boxes from construction to destruction, when
 * nullptr is set instead, so only one object should live at a time.
 */
#include "support/RecordingMessageBoxes.h"

namespace quorrin::testsupport {

RecordingMessageBoxes::RecordingMessageBoxes()
{
    ui::setMessageBoxes(this);
}

RecordingMessageBoxes::~RecordingMessageBoxes()
{
    ui::setMessageBoxes(nullptr);
}

ui::MessageAnswer RecordingMessageBoxes::show(QWidget*, int style, const QString& text, const QString& title)
{
    const Shown box{style, text, title};
    // The box is recorded before the answerer runs, so an answerer that reads the list finds the
    // current box at its end.
    shown.append(box);
    if (answerer)
        return answerer(box);
    switch (style) {
    case ui::MessageStyle::OkCancelNoIcon:
    case ui::MessageStyle::YesNoCancelQuestion: return ui::MessageAnswer::Cancel;
    case ui::MessageStyle::YesNoQuestion:
    case ui::MessageStyle::YesNoWarning: return ui::MessageAnswer::No;
    default: return ui::MessageAnswer::Ok;
    }
}

QList<RecordingMessageBoxes::Shown> RecordingMessageBoxes::ofStyle(int style) const
{
    QList<Shown> result;
    for (const Shown& box : shown)
        if (box.style == style)
            result.append(box);
    return result;
}

}  // namespace quorrin::testsupport
