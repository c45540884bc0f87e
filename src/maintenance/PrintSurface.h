#pragma once

#include "maintenance/PrintedPage.h"

#include <QWidget>

namespace quorrin::maintenance {

// A drawing surface that keeps what was printed on it (see PrintedPage) and paints it again
// whenever it is uncovered. Window background and window-text colours of the system; text wider
// than the surface is cut at its edge.
class PrintSurface : public QWidget {
    Q_OBJECT

public:
    // fontScale: how much larger than printed the texts are painted (see PrintedPage).
    explicit PrintSurface(QWidget* parent = nullptr, qreal fontScale = 1);

    PrintedPage& page() { return m_page; }
    const PrintedPage& page() const { return m_page; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PrintedPage m_page;
};

}  // namespace quorrin::maintenance
