#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QPoint;
class QTableView;

namespace quorrin::monitor {

class GridModel;
struct ServerRow;

// The menu of a grid row: opened by the pointer's context menu, and from the keyboard on the
// current row by Enter, the menu key or Shift+F10. Each entry has a shortcut of its own, shown in
// the menu, that acts on the current row while the grid has the focus. The rows are the
// monitor's row numbers (1 for the first server).
class RowMenu : public QObject {
    Q_OBJECT

public:
    struct Entry {
        QString text;  // with an access key; "%1" stands for the row's server
        QKeySequence shortcut;
        std::function<bool(int row)> enabled;  // empty: always enabled
        std::function<void(int row)> action;
    };

    RowMenu(QTableView* grid, const GridModel& model, QWidget* parent);

    void addEntry(const Entry& entry);
    // Opens the menu for the row at a point of the screen and returns when it has closed.
    void open(int row, const QPoint& globalPosition);
    // Opens it for the grid's current row, below its current cell.
    void openForCurrentRow();

    // The entries' actions, in the menu's order (their texts as last shown).
    const QList<QAction*>& actions() const { return m_actions; }

signals:
    // The menu is about to be shown (for the tests, which answer it as a user would).
    void aboutToShow(QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The row the entries act on: the menu's while it is open, else the grid's current row; 0
    // when that is no server's row.
    int targetRow() const;
    void prepare(int row);
    void act(qsizetype index, int row);

    QTableView* m_grid;
    const GridModel& m_model;
    QWidget* m_parent;
    QList<Entry> m_entries;
    QList<QAction*> m_actions;
    int m_openRow = 0;        // the row of the open menu; 0: none open
    qsizetype m_chosen = -1;  // the entry chosen in the open menu
};

// What the row menu's entries do, given by the monitor window.
struct RowTargets {
    std::function<void(int row)> checkNow;
    std::function<bool(int row)> canCheckNow;
    std::function<void(int row)> openTerminal;
    std::function<void(int row)> rereadRaid;
    std::function<bool(int row)> canRereadRaid;
    std::function<void(const QString& domain)> editServer;
    std::function<void(const QString& domain)> acceptHostKey;
    // Acknowledge a known fault of the row's server; enabled while it has one not acknowledged.
    std::function<bool(int row)> canAcknowledge;
    std::function<void(int row)> acknowledge;
    std::function<void(const QString& domain)> showHistory;
};

// The row menu's entries, in their order, with their shortcuts: the one place where an entry is
// added.
void addRowEntries(RowMenu& menu, const GridModel& model, const RowTargets& targets);

}  // namespace quorrin::monitor
