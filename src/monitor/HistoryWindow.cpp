/*
 * Shows a stretch of the history in two tables whose models are members of the window. The reload
 * step takes one extract of the last week, gives it to both models, rebuilds the server box and
 * applies the filter again. The two filter boxes hold the filter itself: applyFilter() reads their
 * item data and hands it to the change list, whether the user or a caller picked the items.
 * Failures of the history and of an export share one label under the tables, so the latest outcome
 * replaces the one before.
 */
#include "monitor/HistoryWindow.h"

#include "alerts/AlertTracker.h"
#include "files/WholeFile.h"
#include "history/History.h"
#include "ui/WindowPlacement.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace quorrin::monitor {

namespace {

// 604,800,000 ms. The 24 hours of the day strip lie within it, so one read serves both strips.
constexpr qint64 kWeekMs = 7LL * 24 * 3600 * 1000;

// The parent owns the table. Rows get the font's height plus 8 pixels: a font 16 pixels high gives
// rows of 24.
QTableView* makeTable(QWidget* parent, const QString& name, const QString& description)
{
    auto* table = new QTableView(parent);
    table->setAccessibleName(name);
    table->setAccessibleDescription(description);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->setWordWrap(false);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    return table;
}

}  // namespace

const QString HistoryWindow::kTitle = QStringLiteral("History");

HistoryWindow::HistoryWindow(history::History& history, QWidget* parent)
    : QWidget(parent, Qt::Window), m_history(history)
{
    setWindowTitle(kTitle);
    setObjectName(QStringLiteral("HistoryWindow"));

    m_strips = makeTable(this, QStringLiteral("Availability"),
                         QStringLiteral("One row per server: its last 24 hours and 7 days, well, bad or not checked, "
                                        "and how much of the checked time it was well"));
    m_strips->setObjectName(QStringLiteral("Strips"));
    m_strips->setModel(&m_availability);
    // A view does not take ownership of its delegate; the parent given here deletes it.
    m_strips->setItemDelegate(new StripDelegate(m_strips));
    m_strips->setColumnWidth(AvailabilityModel::ServerColumn, 160);
    // Two pixels for each slot and 4 over: 100 slots would give 204 pixels.
    m_strips->setColumnWidth(AvailabilityModel::DayStrip, 2 * strip::kDaySlots + 4);
    m_strips->setColumnWidth(AvailabilityModel::DayShare, 80);
    m_strips->setColumnWidth(AvailabilityModel::WeekStrip, 2 * strip::kWeekSlots + 4);
    m_strips->setColumnWidth(AvailabilityModel::WeekShare, 80);

    m_serverFilter = new QComboBox(this);
    m_serverFilter->setAccessibleName(QStringLiteral("Server"));
    m_aspectFilter = new QComboBox(this);
    m_aspectFilter->setAccessibleName(QStringLiteral("Aspect"));
    // Empty data stands for no restriction; applyFilter() passes it on as it is.
    m_aspectFilter->addItem(QStringLiteral("All aspects"), QString());
    // The name is both text and data, so filter() finds an aspect by the name shown.
    for (const alerts::Aspect aspect : alerts::kAspects)
        m_aspectFilter->addItem(alerts::aspectName(aspect), alerts::aspectName(aspect));
    m_export = new QPushButton(QStringLiteral("E&xport CSV..."), this);

    m_changeList = makeTable(this, QStringLiteral("Changes"),
                             QStringLiteral("The changes, newest first: time, server, what changed, reason"));
    m_changeList->setObjectName(QStringLiteral("Changes"));
    m_changeList->setModel(&m_changes);
    m_changeList->setColumnWidth(ChangeListModel::TimeColumn, 150);
    m_changeList->setColumnWidth(ChangeListModel::ServerColumn, 140);
    m_changeList->setColumnWidth(ChangeListModel::WhatColumn, 220);
    m_changeList->horizontalHeader()->setStretchLastSection(true);

    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);  // it quotes paths and the system's words
    m_problem->setVisible(false);

    auto* filters = new QHBoxLayout;
    auto* serverLabel = new QLabel(QStringLiteral("S&erver:"), this);
    serverLabel->setBuddy(m_serverFilter);
    auto* aspectLabel = new QLabel(QStringLiteral("&Aspect:"), this);
    aspectLabel->setBuddy(m_aspectFilter);
    filters->addWidget(serverLabel);
    filters->addWidget(m_serverFilter, 1);
    filters->addWidget(aspectLabel);
    filters->addWidget(m_aspectFilter);
    filters->addStretch();
    filters->addWidget(m_export);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_strips, 1);
    layout->addLayout(filters);
    layout->addWidget(m_changeList, 1);
    layout->addWidget(m_problem);

    // Connected after the aspects were added: the first item put into an empty box changes its
    // current index and would already call applyFilter().
    connect(m_serverFilter, &QComboBox::currentIndexChanged, this, &HistoryWindow::applyFilter);
    connect(m_aspectFilter, &QComboBox::currentIndexChanged, this, &HistoryWindow::applyFilter);
    connect(m_export, &QPushButton::clicked, this, &HistoryWindow::exportClicked);

    resize(900, 600);
    ui::closeWithEscape(this);
}

void HistoryWindow::reload(const QStringList& domains, const QDateTime& now)
{
    const history::Extract extract = m_history.read(now.addMSecs(-kWeekMs));
    QStringList servers = domains;
    // Grows with the loop, so a domain with several states in the extract gets one row only.
    QSet<QString> listed(domains.cbegin(), domains.cend());
    for (const history::AspectState& state : extract.states) {
        if (!listed.contains(state.domain)) {
            listed.insert(state.domain);
            servers.append(state.domain);
        }
    }
    m_availability.reset(servers, extract, now);
    QList<history::Change> changes = extract.changes;
    // Calling an empty std::function throws, hence the test.
    if (m_acknowledgements) {
        // The entries come after the history's changes, so the list must be sorted by time again.
        // The sort is stable: at equal times a change stays before an acknowledgement.
        changes += history::acknowledgementEntries(m_acknowledgements());
        std::stable_sort(changes.begin(), changes.end(),
                         [](const history::Change& a, const history::Change& b) { return a.time < b.time; });
    }
    m_changes.reset(changes);

    // Taken before clear() drops it, so that a reload keeps the user's choice.
    const QString chosen = m_serverFilter->currentData().toString();
    {
        // Clearing and refilling move the current index; unblocked, each move would filter by a
        // passing choice.
        const QSignalBlocker blocker(m_serverFilter);
        m_serverFilter->clear();
        m_serverFilter->addItem(QStringLiteral("All servers"), QString());
        for (const QString& server : std::as_const(servers))
            m_serverFilter->addItem(server, server);
        // findData() gives -1 for a server no longer listed, which max() turns into 0, "All
        // servers".
        m_serverFilter->setCurrentIndex(std::max(0, m_serverFilter->findData(chosen)));
    }
    // Needed here because the blocked box sent no signal.
    applyFilter();

    // Asked after the read above, so it can tell of that read. An empty answer also hides an
    // earlier export failure.
    const QString problem = m_history.problem();
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
}

// A domain or aspect that its box does not list selects the first item, thus all.
void HistoryWindow::filter(const QString& domain, const QString& aspect)
{
    // With both boxes blocked the list is filtered once, with the new pair, and not in between
    // with one new and one old value.
    const QSignalBlocker serverBlocker(m_serverFilter);
    const QSignalBlocker aspectBlocker(m_aspectFilter);
    m_serverFilter->setCurrentIndex(std::max(0, m_serverFilter->findData(domain)));
    m_aspectFilter->setCurrentIndex(std::max(0, m_aspectFilter->findData(aspect)));
    applyFilter();
}

// Uses the data, not the text, so "All servers" arrives as an empty string. So does a server box
// still empty before the first reload.
void HistoryWindow::applyFilter()
{
    m_changes.setFilter(m_serverFilter->currentData().toString(), m_aspectFilter->currentData().toString());
}

QString HistoryWindow::exportCsv(const QString& path)
{
    // Both values go into one arg() call: a path that itself contains %2 is not filled in a second
    // time.
    if (const std::optional<QString> problem = files::writeWholeFile(path, m_changes.csv()))
        return QStringLiteral("The changes could not be written to %1: %2")
            .arg(QDir::toNativeSeparators(path), *problem);
    return QString();
}

void HistoryWindow::exportClicked()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export the changes"),
                                                      QDir::home().filePath(QStringLiteral("history.csv")),
                                                      QStringLiteral("CSV files (*.csv)"));
    // Empty when the dialog was cancelled; the label then keeps what it showed.
    if (path.isEmpty())
        return;
    const QString problem = exportCsv(path);
    // A successful export empties and hides the label, whatever it said before.
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
}

}  // namespace quorrin::monitor
