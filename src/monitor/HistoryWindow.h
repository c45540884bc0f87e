#pragma once

// The History window: for each server its strips over the last 24 hours and 7 days (green well,
// red bad, grey not checked) with the availability in per cent, and below the list of changes,
// filtered by server and by aspect, with an export to CSV. It is read from the history each time
// it is shown; it changes nothing there.

#include "history/AcknowledgementTable.h"
#include "monitor/HistoryModels.h"

#include <QDateTime>
#include <QStringList>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace quorrin::history {
class History;
}

namespace quorrin::monitor {

class HistoryWindow : public QWidget {
    Q_OBJECT

public:
    HistoryWindow(history::History& history, QWidget* parent = nullptr);

    // Where the acknowledgements come from: the list shows each, and each end, as an entry of
    // its own among the changes (history::acknowledgementEntries). None given: none shown.
    void setAcknowledgements(std::function<QList<history::Acknowledgement>()> acknowledgements)
    {
        m_acknowledgements = std::move(acknowledgements);
    }

    // Reads the history anew for these servers (the grid's, in its order; servers only in the
    // history come after them) at the time now.
    void reload(const QStringList& domains, const QDateTime& now = QDateTime::currentDateTime());
    // Shows only the changes of a server and an aspect; empty: all.
    void filter(const QString& domain, const QString& aspect = QString());
    // Writes the listed changes to a file; why it failed, or empty.
    QString exportCsv(const QString& path);

    AvailabilityModel& availability() { return m_availability; }
    ChangeListModel& changes() { return m_changes; }
    QTableView* strips() const { return m_strips; }
    QTableView* changeList() const { return m_changeList; }
    QComboBox* serverFilter() const { return m_serverFilter; }
    QComboBox* aspectFilter() const { return m_aspectFilter; }
    QPushButton* exportButton() const { return m_export; }
    QLabel* problemLabel() const { return m_problem; }

    static const QString kTitle;

private:
    void applyFilter();
    void exportClicked();

    history::History& m_history;
    std::function<QList<history::Acknowledgement>()> m_acknowledgements;
    AvailabilityModel m_availability;
    ChangeListModel m_changes;
    QTableView* m_strips = nullptr;
    QTableView* m_changeList = nullptr;
    QComboBox* m_serverFilter = nullptr;
    QComboBox* m_aspectFilter = nullptr;
    QPushButton* m_export = nullptr;
    QLabel* m_problem = nullptr;
};

}  // namespace quorrin::monitor
