/*
 * Translates between the grid's row numbers, where row 0 is the header, and the model's, where the
 * first server has index 0. A write takes a grid row, subtracts one and goes to the model, while
 * columns pass through unchanged. Calls that name a domain instead search the model and write to
 * each row that matches. The view is only asked for its current cell.
 */
#include "monitor/StatusGrid.h"

#include "alerts/Acknowledgements.h"
#include "history/History.h"

#include <QTableView>

#include <utility>

namespace quorrin::monitor {

StatusGrid::StatusGrid(QTableView* view, GridModel* model) : m_view(view), m_model(model)
{ }

int StatusGrid::rows() const
{
    // Counts the header too: an empty model gives 1, and the last server's row is rows() - 1.
    return m_model->rowCount() + 1;
}

void StatusGrid::clear()
{
    m_model->clear();
}

void StatusGrid::reserve(int servers)
{
    m_model->reserve(servers);
}

void StatusGrid::addItem(const QString& domain)
{
    m_model->appendServer(domain);
}

const ServerRow* StatusGrid::server(int row) const
{
    return m_model->row(row - 1);
}

void StatusGrid::showPending(int row)
{
    m_model->setStatusPending(row - 1, true);
}

void StatusGrid::restoreStatus(int row)
{
    m_model->setStatusPending(row - 1, false);
}

void StatusGrid::showStatus(int row, const check::StatusJudgement& judgement, const remote::ProbeOutcome& outcome,
                            const QDateTime& probedAt)
{
    m_model->setStatus(row - 1, judgement, outcome, probedAt);
}

void StatusGrid::showHealth(int row, const check::HealthJudgement& judgement)
{
    // Return before the model is touched, since a section without a judgement has no result to put
    // in the cell.
    if (!judgement.judged)
        return;
    m_model->setHealth(row - 1, judgement);
}

void StatusGrid::showSince(const QString& domain, const history::History& history)
{
    // An aspect the history has no time for becomes a null QDateTime, so setSince() gets a value
    // for all three.
    const auto since = [&](const char* aspect) {
        return history.since(domain, QLatin1String(aspect)).value_or(QDateTime());
    };
    // The loop goes on after a match, so a domain that stands in several rows is updated in each.
    // An unknown domain changes nothing.
    for (int index = 0; index < m_model->rowCount(); ++index) {
        if (m_model->row(index)->domain == domain)
            m_model->setSince(index, since("status"), since("raid"), since("backup"));
    }
}

void StatusGrid::showAcknowledgements(const QString& domain, const alerts::Acknowledgements& acknowledgements)
{
    for (int index = 0; index < m_model->rowCount(); ++index) {
        // index + 1 makes a grid row of the model's index, because the callee subtracts one again:
        // index 0 is passed as row 1.
        if (m_model->row(index)->domain == domain)
            showAcknowledgementsAt(index + 1, acknowledgements);
    }
}

void StatusGrid::showAcknowledgementsAt(int row, const alerts::Acknowledgements& acknowledgements)
{
    // Pairs each aspect with the column that shows it. An aspect added later needs a pair here
    // before the grid shows its acknowledgements.
    static constexpr std::pair<alerts::Aspect, Column> kCells[] = {{alerts::Aspect::Status, Column::Status},
                                                                   {alerts::Aspect::Raid, Column::Raid},
                                                                   {alerts::Aspect::Backup, Column::Backup},
                                                                   {alerts::Aspect::Health, Column::Health}};
    // The row's own domain is the key for the lookup below, so a row that does not exist must stop
    // here.
    const ServerRow* server = m_model->row(row - 1);
    if (!server)
        return;
    // All four cells are written whatever comment() gives, so none keeps an older answer. The
    // server pointer is read again after each write, so setAcknowledged() must leave it valid.
    for (const auto& [aspect, column] : kCells)
        m_model->setAcknowledged(row - 1, column, acknowledgements.comment(server->domain, aspect));
}

void StatusGrid::showRaidPending(int row)
{
    m_model->setRaidPending(row - 1, true);
}

void StatusGrid::restoreRaid(int row)
{
    m_model->setRaidPending(row - 1, false);
}

void StatusGrid::showRaidVerdict(int row, check::RaidVerdict verdict, const QString& whyDirty)
{
    m_model->setRaidVerdict(row - 1, verdict, whyDirty);
}

void StatusGrid::showRaidJudgement(int row, const check::RaidJudgement& judgement, const QString& mdstatText,
                                   const QString& baseline)
{
    const QString description = raidCellDescription(judgement, mdstatText, baseline);
    m_model->setRaidJudgement(row - 1, judgement, description);
}

QString StatusGrid::textMatrix(int row, int column) const
{
    // The header is no row of the model, so its text comes from the header data instead.
    if (row == 0)
        return m_model->headerData(column, Qt::Horizontal).toString();
    return m_model->text(row - 1, column);
}

QString StatusGrid::cellToolTip(int row, int column) const
{
    return m_model->description(row - 1, column);
}

QString StatusGrid::cellAccessibleDescription(int row, int column) const
{
    return m_model->data(m_model->index(row - 1, column), Qt::AccessibleDescriptionRole).toString();
}

QColor StatusGrid::backColor(int row, int column) const
{
    return m_model->colour(row - 1, column);
}

int StatusGrid::currentRow() const
{
    // Without a current cell the result is 0, the header's number and so never a server's; the
    // first server gives 1.
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

int StatusGrid::currentColumn() const
{
    // Here 0 is also the first column, so only currentRow() tells whether there is a current cell.
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? current.column() : 0;
}

}  // namespace quorrin::monitor
