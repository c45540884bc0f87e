#pragma once

#include "alerts/Acknowledgements.h"
#include "alerts/Alerts.h"
#include "alerts/HistoryFeed.h"
#include "alerts/ObservationSink.h"
#include "app/Settings.h"
#include "history/History.h"
#include "monitor/CheckCycle.h"
#include "monitor/CycleControl.h"
#include "monitor/GridModel.h"
#include "monitor/StatusGrid.h"
#include "store/ServerCursor.h"
#include "ui/Twips.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableView;
class QTimer;

namespace quorrin::remote {
class Client;
class ProbeStarter;
class Session;
}  // namespace quorrin::remote
namespace quorrin::maintenance {
class HostKeyDialog;
}  // namespace quorrin::maintenance
namespace quorrin::ui {
class ColumnShare;
class WindowPlacement;
}  // namespace quorrin::ui

namespace quorrin::monitor {

class GridActions;
class RowMenu;
class TrayIcon;
class HistoryWindow;

// The monitor window: the status grid with one row per stored server, the Refresh, Skip and
// Server Maintenance buttons, and the five-minute schedule of check cycles.
class Main : public QMainWindow {
    Q_OBJECT

public:
    struct Options {
        QString storeFile = QString::fromLatin1(store::kDefaultStoreFile);
        // Opens the maintenance window modally and returns when it has closed.
        std::function<void(QWidget* parent)> openMaintenance;
        // The same with a server selected in it (the row menu's Edit server); when not given,
        // openMaintenance when that is given, else the real window with the server selected.
        std::function<void(QWidget* parent, const QString& domain)> openMaintenanceAt;
        // The state file where the window keeps its size and position (the program gives
        // ui::windowStateFilePath()); empty: it opens at its drawn size, and keeps nothing.
        QString windowStateFile;
        // Ends the program with this exit status: the real one makes every event loop return,
        // so that main() returns and the window and everything it owns are destroyed.
        std::function<void(int status)> endProgram;
        // Where the alerts report a channel that fails; standard error when not given.
        alerts::Report alertReport;
        // The history file; empty: the history lives in memory only. The program gives
        // app::historyFilePath(). Its failures are reported like the alerts'.
        QString historyFile;
        // The program's SSH client and session (its main owns them), for the terminal; not
        // given: the window makes its own from the settings (a test's window).
        const remote::Client* client = nullptr;
        remote::Session* session = nullptr;
    };

    // The window's cycle and grid actions start their probes through the starter, which must
    // outlive the window. The settings are the program's: a change saved in the Settings window
    // is put into them, so that the cycle and the grid's actions use it from their next probe on.
    Main(app::Settings& settings, remote::ProbeStarter& starter);
    Main(app::Settings& settings, remote::ProbeStarter& starter, Options options);
    ~Main() override;

    // The window's own events and handlers, callable by name.
    void Activate();
    void Timer1_Timer();
    void RefreshBut_Click();
    void SkipBut_Click();
    void MenuBut_Click();
    void ServersGrid_DblClick();
    // SIGTERM, SIGHUP or SIGINT: the program ends at once, as an accepted close, with this status:
    // the running probes are ended, their captures and password channels removed.
    void endOnSignal(int status);

public slots:
    // Opens the History window over every server, or raises it, read anew.
    void showHistory();
    // The same with the changes of one server.
    void showHistoryOf(const QString& domain);
    // Opens the host-key dialog of the stored server with this domain (the row menu's Accept
    // host key, or any window that names a server whose host key was refused); it does not
    // block (over the modal window open at the moment, if any), and a server no longer stored is
    // told in a message box. The dialog, or nullptr.
    maintenance::HostKeyDialog* acceptHostKeyOf(const QString& domain);
    // The row menu's Acknowledge...: asks which known fault of the row's server to acknowledge,
    // with a comment, and acknowledges it.
    void acknowledgeFault(int row);
    // Opens the Settings window over parent; what it saved is read back and takes effect.
    void showSettings(QWidget* parent);
    // The editor changed a server's login (AddServer::LoginChanged): the connection kept for the
    // old login ends and its ssh -G answer is forgotten.
    void forgetLogin(store::ServerRecord before);

public:
    // For tests: what the window owns, for them to look at and drive. Nothing in the program
    // calls these; the window works through its own members.
    history::History& history() { return *m_history; }
    // The History window once it has been opened, else nullptr.
    HistoryWindow* historyWindow() const { return m_historyWindow; }
    StatusGrid& grid() { return m_grid; }
    store::ServerCursor& servers() { return m_servers; }
    alerts::Alerts& alerts() { return *m_alerts; }
    alerts::Acknowledgements& acknowledgements() { return *m_acknowledgements; }
    const CheckCycle& cycle() const { return *m_cycle; }
    CycleControl& control() { return m_control; }
    const CycleControl& control() const { return m_control; }
    int TimerTicks() const { return m_timerTicks; }
    const GridActions& gridActions() const { return *m_gridActions; }
    // The icon in the desktop's tray; nullptr when the TrayIcon setting is off or the desktop
    // has no tray.
    TrayIcon* tray() const { return m_tray.get(); }
    QPushButton* refreshButton() const { return m_refreshBut; }
    QPushButton* skipButton() const { return m_skipBut; }
    QPushButton* menuButton() const { return m_menuBut; }
    QAction* settingsAction() const { return m_settingsAction; }
    QTimer* timer() const { return m_timer1; }
    // The status line under the grid: the cycles' progress, refreshed once a second in a cycle.
    QLabel* statusLine() const { return m_statusLine; }
    // The scroll area around the window's content, and the content.
    QScrollArea* contentScroller() const { return m_scroller; }
    QWidget* content() const { return m_content; }
    // What the status line says now.
    CycleProgress progress() const;
    RowMenu* rowMenu() const { return m_rowMenu; }
    const ui::TwipsScale& scale() const { return m_scale; }

    static const QString kCaption;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Load();
    void layoutGrid();
    QSize leastContentSize() const;
    void setCycleButtons(bool running);
    void showProgress();
    void runCycle();
    void endProgram(int status);
    void reportFailure(const QString& what, const QString& message);
    void forgetRemovedServers(const QSet<QString>& stored);
    void showFromTray();
    void clickFromTray(QPushButton* button);
    void quitFromTray();
    void makeRowMenu();
    // The row menu's Check now: the row's server alone, as a cycle checks it, when no cycle and
    // no RAID re-read of that server runs.
    bool canCheckNow(int row) const;
    void checkNow(int row);
    // Server Maintenance, with this server selected when one is named.
    void openMaintenanceFor(const QString& domain);
    void makeTray();
    void applySettings();
    QStringList gridDomains() const;  // the servers of the grid, in its order

    app::Settings& m_settings;
    Options m_options;
    std::unique_ptr<remote::Client> m_ownClient;
    std::unique_ptr<remote::Session> m_ownSession;
    const remote::Client& m_client;
    remote::Session& m_session;
    // The window's twips geometry in pixels, for the application font at its construction.
    ui::TwipsScale m_scale;

    QPushButton* m_refreshBut = nullptr;
    QPushButton* m_skipBut = nullptr;
    QPushButton* m_menuBut = nullptr;
    QAction* m_settingsAction = nullptr;
    QTableView* m_serversGrid = nullptr;
    QScrollArea* m_scroller = nullptr;  // the central widget, around the content
    QWidget* m_content = nullptr;       // the content: buttons, grid and status line
    QTimer* m_timer1 = nullptr;
    QLabel* m_statusLine = nullptr;
    QTimer* m_progressTimer = nullptr;  // once a second while a cycle runs
    int m_timerTicks = 0;               // TimerTicks: timer ticks since the last due tick, 0 to 4
    bool m_resizing = false;            // Resizing: the resize is being handled
    bool m_ending = false;              // the program is ending: nothing new starts
    bool m_cycleDue = false;            // the cycle fell due during one row's check: it runs after

    CycleControl m_control;
    GridModel m_gridModel;
    StatusGrid m_grid;
    store::ServerCursor m_servers;
    store::ServerCursor m_servers2;
    // What the checks observe goes to the history, the acknowledgements and the alerts side by
    // side, through m_observations, which the cycle and the grid actions are given.
    std::unique_ptr<history::History> m_history;
    std::unique_ptr<alerts::Alerts> m_alerts;
    std::unique_ptr<alerts::HistoryFeed> m_historyFeed;
    std::unique_ptr<alerts::Acknowledgements> m_acknowledgements;
    std::unique_ptr<alerts::ObservationFanOut> m_observations;
    std::unique_ptr<CheckCycle> m_cycle;
    std::unique_ptr<GridActions> m_gridActions;
    std::unique_ptr<TrayIcon> m_tray;
    bool m_shownOnce = false;
    bool m_quitChosen = false;  // Quit in the tray's menu: a close ends the program
    HistoryWindow* m_historyWindow = nullptr;
    RowMenu* m_rowMenu = nullptr;
    ui::WindowPlacement* m_placement = nullptr;
    ui::ColumnShare* m_columnShare = nullptr;
};

}  // namespace quorrin::monitor
