#include "support/RecordingMessageBoxes.h"

namespace quorrin::testsupport {

RecordingMessageBoxes::RecordingMessageBoxes()
{
    app::setMessageBoxes(this);
}

RecordingMessageBoxes::~RecordingMessageBoxes()
{
    app::setMessageBoxes(nullptr);
}

app::MessageAnswer RecordingMessageBoxes::show(QWidget*, int style, const QString& text, const QString& title)
{
    const Shown box{style, text, title};
    shown.append(box);
    if (answerer)
        return answerer(box);
    switch (style) {
    case app::MessageStyle::OkCancelNoIcon: return app::MessageAnswer::Cancel;
    case app::MessageStyle::YesNoQuestion:
    case app::MessageStyle::YesNoWarning: return app::MessageAnswer::No;
    default: return app::MessageAnswer::Ok;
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
