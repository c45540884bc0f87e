#pragma once

#include "app/MessageBoxes.h"

#include <QList>
#include <QString>
#include <functional>

namespace quorrin::testsupport {

// Message boxes answered by the test: every box is recorded, and answered by the answerer
// (default: OK for OK boxes, Cancel for OK/Cancel boxes, No for Yes/No boxes).
// Installs itself for its lifetime.
class RecordingMessageBoxes : public app::MessageBoxes {
public:
    struct Shown {
        int style = 0;
        QString text;
        QString title;
    };

    RecordingMessageBoxes();
    ~RecordingMessageBoxes() override;

    app::MessageAnswer show(QWidget* parent, int style, const QString& text, const QString& title) override;

    QList<Shown> shown;
    std::function<app::MessageAnswer(const Shown&)> answerer;

    // Shown boxes of one style.
    QList<Shown> ofStyle(int style) const;
};

}  // namespace quorrin::testsupport
