#pragma once

#include "ui/MessageBoxes.h"

#include <QList>
#include <QString>
#include <functional>

namespace quorrin::testsupport {

// Message boxes answered by the test: every box is recorded, and answered by the answerer
// (default: OK for OK boxes, Cancel for OK/Cancel and Yes/No/Cancel boxes, No for Yes/No boxes).
// Installs itself for its lifetime.
class RecordingMessageBoxes : public ui::MessageBoxes {
public:
    struct Shown {
        int style = 0;
        QString text;
        QString title;
    };

    RecordingMessageBoxes();
    ~RecordingMessageBoxes() override;

    ui::MessageAnswer show(QWidget* parent, int style, const QString& text, const QString& title) override;

    QList<Shown> shown;
    std::function<ui::MessageAnswer(const Shown&)> answerer;

    // Shown boxes of one style.
    QList<Shown> ofStyle(int style) const;
};

}  // namespace quorrin::testsupport
