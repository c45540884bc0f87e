#pragma once

#include "maintenance/PrintedPage.h"

#include <QWidget>

namespace quorrin::maintenance {

// A drawing surface that keeps what was printed on it (see PrintedPage) and paints it again
// whenever it is uncovered. Window background and window-text colours of the system; text wider
// than the surface is cut at its edge. Its printed lines reach assistive technology as a
// read-only text (role EditableText, read-only, multi-line, with a text interface).
class PrintSurface : public QWidget {
    Q_OBJECT

public:
    // fontScale: how much larger than printed the texts are painted (see PrintedPage).
    explicit PrintSurface(QWidget* parent = nullptr, qreal fontScale = 1);

    PrintedPage& page() { return m_page; }
    const PrintedPage& page() const { return m_page; }
    // What the surface shows, as assistive technology reads it: the printed lines in order,
    // joined by line feeds.
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PrintedPage m_page;
    QString m_announced;     // the text last told to assistive technology; empty while none listens
    mutable QString m_text;  // text(), joined when it is first asked for after a change
    mutable bool m_textKnown = true;
};

}  // namespace quorrin::maintenance
