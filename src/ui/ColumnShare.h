#pragma once

#include <QList>
#include <QObject>

class QTableView;
class QWidget;

namespace quorrin::ui {

// A table's columns share the room that its view has beyond their drawn widths, each in
// proportion to its drawn width, so that a window that grows (maximized, say) shows its columns
// wider instead of an empty band; in a view narrower than the drawn widths the columns keep them
// and the view scrolls. A column that the user resizes by its header takes that width as its own.
class ColumnShare : public QObject {
public:
    explicit ColumnShare(QTableView* view);

    // The columns' widths now are their drawn widths (called once the window has set them).
    void takeDrawnWidths();
    // Gives the columns their shares of the view's width now.
    void share();

    const QList<int>& drawnWidths() const { return m_drawn; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* m_view;
    QWidget* m_viewport;  // the view's, whose resizes are watched
    QList<int> m_drawn;
    bool m_sharing = false;
};

}  // namespace quorrin::ui
