#pragma once

#include "monitor/TraySummary.h"

#include <QImage>
#include <QObject>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace quorrin::monitor {

class GridModel;

// The monitor's icon in the desktop's tray (a StatusNotifierItem where the desktop has a
// StatusNotifierWatcher, the XEmbed tray elsewhere): its picture and icon name show the worst
// state of the grid's rows, its tooltip sums them up, a click asks for the window, and its menu
// offers Refresh, Server Maintenance, History, Settings and Quit. It follows the model by itself; what its
// click and its menu do is the window's to decide (the signals).
class TrayIcon : public QObject {
    Q_OBJECT

public:
    // Whether the desktop has a tray to show the icon in.
    static bool available();

    // picture: the monitor's icon, which the tray's picture marks with the state's colour.
    TrayIcon(const GridModel& model, QImage picture, QObject* parent = nullptr);
    ~TrayIcon() override;

    const TraySummary& summary() const { return m_summary; }
    QSystemTrayIcon& icon() const { return *m_icon; }
    QMenu& menu() const { return *m_menu; }
    QAction* refreshAction() const { return m_refresh; }
    QAction* maintenanceAction() const { return m_maintenance; }
    QAction* historyAction() const { return m_history; }
    QAction* settingsAction() const { return m_settings; }
    QAction* quitAction() const { return m_quit; }

    // Refresh is offered while the window's Refresh can be used.
    void setRefreshEnabled(bool enabled);
    // The cycles' progress, the tooltip's second line (the window's status line).
    void setProgress(const QString& progress);
    // While a modal window of the monitor waits for an answer, Refresh, Server Maintenance and
    // Settings are greyed out; History and Quit stay.
    void setBlocked(bool blocked);

signals:
    void showRequested();  // a click or double click on the icon
    void refreshRequested();
    void maintenanceRequested();
    void historyRequested();
    void settingsRequested();
    void quitRequested();

private:
    void update();
    void showToolTip();

    const GridModel& m_model;
    QImage m_picture;
    QString m_progress;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QAction* m_refresh = nullptr;
    QAction* m_maintenance = nullptr;
    QAction* m_history = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_quit = nullptr;
    TraySummary m_summary;
    bool m_shown = false;
    bool m_refreshWanted = true;
    bool m_blocked = false;
};

}  // namespace quorrin::monitor
