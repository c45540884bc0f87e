/*
 * Runs a table's per-row menu and the shortcuts that share its entries. Each entry becomes one
 * QAction on the grid, so a shortcut and a menu choice arrive at the same triggered handler, which
 * m_openRow tells apart: zero means act now on the current row, otherwise the choice is parked in
 * m_chosen until the menu closes. Both ways end in act(), which checks the row and the entry's
 * condition again. Row numbers start at 1 while the model counts from 0, hence the row - 1 at each
 * lookup.
 */
#include "monitor/RowMenu.h"

#include "monitor/GridModel.h"
#include "remote/ProbeOutcome.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>

namespace quorrin::monitor {

RowMenu::RowMenu(QTableView* grid, const GridModel& model, QWidget* parent)
    : QObject(parent), m_grid(grid), m_model(model), m_parent(parent)
{
    m_grid->installEventFilter(this);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position is in viewport coordinates, which is what indexAt() takes. A click below the
    // last row gives an invalid index and opens nothing.
    connect(m_grid, &QTableView::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_grid->indexAt(position);
        if (index.isValid())
            open(index.row() + 1, m_grid->viewport()->mapToGlobal(position));
    });
}

void RowMenu::addEntry(const Entry& entry)
{
    // Outside an open menu there is no row to name, so "&History of %1..." starts as "&History of
    // server...". The grid owns the action.
    auto* action = new QAction(QString(entry.text).replace(QLatin1String("%1"), QLatin1String("server")), m_grid);
    action->setShortcut(entry.shortcut);
    // The shortcuts act on the grid's current row, so only while the grid has the focus.
    action->setShortcutContext(Qt::WidgetShortcut);
    m_grid->addAction(action);
    // Taken before the appends below, so the number captured by the handler is this entry's place
    // in both m_entries and m_actions; the two lists must keep the same order.
    const qsizetype index = m_entries.size();
    connect(action, &QAction::triggered, this, [this, index] {
        // Chosen in the open menu: it acts once the menu's own loop has returned.
        if (m_openRow != 0) {
            m_chosen = index;
            return;
        }
        act(index, targetRow());
    });
    m_entries.append(entry);
    m_actions.append(action);
}

int RowMenu::targetRow() const
{
    // Without a current cell currentIndex().row() is -1, so row becomes 0, the value for no row.
    const int row = m_openRow != 0 ? m_openRow : m_grid->currentIndex().row() + 1;
    const ServerRow* server = m_model.row(row - 1);
    return server && !server->domain.isEmpty() ? row : 0;
}

// Looks the row up without a null check, so the caller must have made sure that it holds a server,
// as open() does.
void RowMenu::prepare(int row)
{
    const QString domain = m_model.row(row - 1)->domain;
    for (qsizetype index = 0; index < m_entries.size(); ++index) {
        const Entry& entry = m_entries[index];
        m_actions[index]->setText(entry.text.contains(QLatin1String("%1")) ? entry.text.arg(domain) : entry.text);
        m_actions[index]->setEnabled(!entry.enabled || entry.enabled(row));
    }
}

void RowMenu::open(int row, const QPoint& globalPosition)
{
    const ServerRow* server = m_model.row(row - 1);
    if (!server || server->domain.isEmpty())
        return;
    prepare(row);
    QMenu menu(m_parent);
    menu.setObjectName(QStringLiteral("RowMenu"));
    menu.addActions(m_actions);
    emit aboutToShow(&menu);
    m_openRow = row;
    // Cleared for each opening, so that a menu closed without a choice does not repeat the
    // previous one.
    m_chosen = -1;
    menu.exec(globalPosition);
    m_openRow = 0;
    // The shortcuts stay live; each entry asks whether it may act when it is used.
    for (QAction* action : std::as_const(m_actions))
        action->setEnabled(true);
    // Uses the row the menu was opened for, which need not be the grid's current row.
    if (m_chosen >= 0)
        act(m_chosen, row);
}

void RowMenu::act(qsizetype index, int row)
{
    // Checked anew because the rows may have changed while the menu's loop ran, and because a
    // shortcut can arrive with row 0.
    const ServerRow* server = m_model.row(row - 1);
    if (!server || server->domain.isEmpty())
        return;
    const Entry& entry = m_entries[index];
    if (entry.enabled && !entry.enabled(row))
        return;
    entry.action(row);
}

void RowMenu::openForCurrentRow()
{
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid())
        return;
    const QRect cell = m_grid->visualRect(current);
    open(current.row() + 1, m_grid->viewport()->mapToGlobal(cell.bottomLeft()));
}

bool RowMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric pad carries KeypadModifier; without masking it out, the comparison
        // with NoModifier would fail.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
        const bool menuKey = key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier;
        const bool shiftF10 = key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier;
        if (enter || menuKey || shiftF10) {
            openForCurrentRow();
            // Consumes the key, so the table does not handle it as well.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void addRowEntries(RowMenu& menu, const GridModel& model, const RowTargets& targets)
{
    // Needs a row that exists; act() has checked that before an entry's action runs. The model is
    // captured by reference and must outlive the menu's entries, while targets is copied into the
    // lambdas.
    const auto domainOf = [&model](int row) { return model.row(row - 1)->domain; };
    menu.addEntry(
        {QStringLiteral("&Check now"), QKeySequence(Qt::CTRL | Qt::Key_N), targets.canCheckNow, targets.checkNow});
    menu.addEntry({QStringLiteral("Open &terminal"), QKeySequence(Qt::CTRL | Qt::Key_T), {}, targets.openTerminal});
    menu.addEntry({QStringLiteral("Re-read &RAID"), QKeySequence(Qt::CTRL | Qt::Key_R), targets.canRereadRaid,
                   targets.rereadRaid});
    menu.addEntry(
        {QStringLiteral("&Edit server..."), QKeySequence(Qt::CTRL | Qt::Key_E), {}, [targets, domainOf](int row) {
             targets.editServer(domainOf(row));
         }});
    // Only for a server whose last probe failed on its host key.
    const auto hostKeyRefused = [&model](int row) {
        const ServerRow* server = model.row(row - 1);
        return server && server->answered == false && server->outcome.hostKeyRefused();
    };
    menu.addEntry({QStringLiteral("&Accept host key..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K),
                   hostKeyRefused, [targets, domainOf](int row) { targets.acceptHostKey(domainOf(row)); }});
    menu.addEntry({QStringLiteral("Ac&knowledge..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
                   targets.canAcknowledge, targets.acknowledge});
    menu.addEntry(
        {QStringLiteral("&History of %1..."), QKeySequence(Qt::CTRL | Qt::Key_H), {}, [targets, domainOf](int row) {
             targets.showHistory(domainOf(row));
         }});
}

}  // namespace quorrin::monitor
