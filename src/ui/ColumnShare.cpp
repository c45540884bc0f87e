#include "ui/ColumnShare.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

namespace quorrin::ui {

ColumnShare::ColumnShare(QTableView* view) : QObject(view), m_view(view), m_viewport(view->viewport())
{
    m_viewport->installEventFilter(this);
    connect(m_view->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!m_sharing && column < m_drawn.size())
            m_drawn[column] = width;
    });
}

void ColumnShare::takeDrawnWidths()
{
    m_drawn.clear();
    const QHeaderView* header = m_view->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        m_drawn.append(header->sectionSize(column));
    share();
}

void ColumnShare::share()
{
    if (m_drawn.isEmpty())
        return;
    qint64 drawn = 0;
    for (int width : m_drawn)
        drawn += width;
    const int room = m_view->viewport()->width();
    const qint64 extra = std::max<qint64>(0, room - drawn);
    m_sharing = true;
    qint64 given = 0;
    for (int column = 0; column < m_drawn.size(); ++column) {
        // The last column takes what rounding left, so that the columns meet the view's edge.
        const qint64 share = column + 1 == m_drawn.size() ? extra - given
            : drawn > 0                                   ? extra * m_drawn[column] / drawn
                                                          : 0;
        given += share;
        m_view->setColumnWidth(column, int(m_drawn[column] + share));
    }
    m_sharing = false;
}

bool ColumnShare::eventFilter(QObject* watched, QEvent* event)
{
    // Compared with the viewport kept at the start: while the view is destroyed, its events still
    // come here, and the view may no longer be asked anything.
    if (event->type() == QEvent::Resize && watched == m_viewport)
        share();
    return QObject::eventFilter(watched, event);
}

}  // namespace quorrin::ui
