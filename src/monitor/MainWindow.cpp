#include "monitor/MainWindow.h"

#include "app/Module.h"
#include "app/ProgramExit.h"
#include "maintenance/ServerMain.h"
#include "monitor/GridActions.h"
#include "monitor/StateCellDelegate.h"
#include "remote/RemoteAccess.h"
#include "store/StorePrivacy.h"
#include "store/StoreRetry.h"
#include "ui/MessageBoxes.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include "monitor/monitor.xpm"

namespace quorrin::monitor {

using store::StoreError;
namespace StoreErrorNumber = store::StoreErrorNumber;

namespace {

constexpr int gridLeftTwips = 120;
constexpr int gridTopTwips = 600;

// Runs a store step, trying it again when it fails with anything but "no current record",
// which is thrown on at once.
std::optional<StoreError> attempt(const std::function<void()>& step)
{
    return store::attemptStoreStep(step, {StoreErrorNumber::NoCurrentRecord});
}

// Every text that the Status and the RAID column can show, with the header.
QStringList statusTexts()
{
    return {QStringLiteral("Status"), Cell::Pending, Cell::Online, Cell::Offline};
}

QStringList raidTexts()
{
    return {QStringLiteral("RAID"), Cell::Clean, Cell::Dirty, Cell::Pending};
}

void reportOnStandardError(const QString& line)
{
    QTextStream(stderr) << "quorrin-monitor: " << line << Qt::endl;
}

// The window's icon, decoded once from its XPM.
const QImage& iconImage()
{
    static const QImage image(quorrin_icon_xpm);
    return image;
}

// The window's icon for the desktop notifications.
alerts::NotificationIcon notificationIcon()
{
    const QImage image = iconImage().convertToFormat(QImage::Format_RGBA8888);
    return alerts::NotificationIcon{
        QStringLiteral("quorrin-monitor"), image.width(), image.height(), int(image.bytesPerLine()),
        QByteArray(reinterpret_cast<const char*>(image.constBits()), qsizetype(image.sizeInBytes()))};
}

// The icon is made only for the desktop notifications, when they are sent.
alerts::AlertOptions alertOptions(const Main::Options& options, const app::AlertSettings& settings)
{
    alerts::AlertOptions result;
    result.report = options.alertReport ? options.alertReport : alerts::Report(reportOnStandardError);
    if (settings.desktopNotifications)
        result.icon = notificationIcon();
    return result;
}

}  // namespace

const QString Main::caption = QStringLiteral("Quorrin Remote Server Monitor v0.3");

Main::Main(const app::Settings& settings) : Main(settings, Options{})
{ }

Main::Main(const app::Settings& settings, Options options)
    : m_settings(settings), m_options(std::move(options)), m_scale(ui::TwipsScale::application()),
      m_serversGrid(new QTableWidget), m_grid(m_serversGrid), m_servers(m_options.storeFile),
      m_servers2(m_options.storeFile),
      m_alerts(std::make_unique<alerts::Alerts>(m_settings.alerts, alertOptions(m_options, m_settings.alerts))),
      m_cycle(
          m_grid, m_servers, m_servers2, m_settings, *m_alerts, this,
          CheckCycle::Hooks{[this](bool running) { setCycleButtons(running); }, [this] { m_options.endProgram(); }}),
      m_gridActions(std::make_unique<GridActions>(m_grid, m_servers2, m_settings, *m_alerts, this))
{
    if (!m_options.endProgram)
        m_options.endProgram = [] { app::endProgramNow(); };
    if (!m_options.openMaintenance) {
        const QString storeFile = m_options.storeFile;
        m_options.openMaintenance = [this, storeFile](QWidget* parent) {
            maintenance::openServerMaintenance(parent, m_settings, storeFile);
        };
    }

    setWindowTitle(caption);
    setWindowIcon(QIcon(QPixmap::fromImage(iconImage())));

    auto* client = new QWidget(this);
    setCentralWidget(client);

    m_refreshBut = new QPushButton(QStringLiteral("&Refresh"), client);
    m_refreshBut->setGeometry(m_scale.rect(120, 120, 1095, 375));
    m_refreshBut->setEnabled(false);

    m_skipBut = new QPushButton(QStringLiteral("&Skip"), client);
    m_skipBut->setGeometry(m_scale.rect(1440, 120, 1095, 375));
    m_skipBut->setEnabled(false);

    auto* check1 = new QCheckBox(QStringLiteral("SMS Notifications"), client);
    check1->setGeometry(m_scale.rect(3240, 240, 1935, 195));
    check1->setEnabled(false);
    check1->setChecked(false);

    m_menuBut = new QPushButton(QStringLiteral("&Server Maintenance"), client);
    m_menuBut->setGeometry(m_scale.rect(5040, 120, 1695, 375));

    m_serversGrid->setParent(client);
    m_serversGrid->setObjectName(QStringLiteral("ServersGrid"));
    m_serversGrid->setAccessibleName(QStringLiteral("Servers"));
    m_serversGrid->setAccessibleDescription(QStringLiteral("One row per server: Server, Status, Uptime, RAID, Backup"));
    m_serversGrid->setGeometry(m_scale.rect(gridLeftTwips, gridTopTwips, 3615, 3135));
    m_serversGrid->setColumnCount(Column::Count);
    m_serversGrid->setRowCount(1);
    m_serversGrid->verticalHeader()->setVisible(false);
    m_serversGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The current cell shows a focus frame only: a selection fill would hide the state colours.
    m_serversGrid->setSelectionMode(QAbstractItemView::NoSelection);
    // Painting moves the current cell; the view must not scroll the server names away for it.
    m_serversGrid->setAutoScroll(false);
    m_serversGrid->setWordWrap(false);
    // State colours exactly as painted, line feeds shown as spaces.
    m_serversGrid->setItemDelegate(new StateCellDelegate(m_serversGrid));

    m_timer1 = new QTimer(this);
    m_timer1->setInterval(60000);

    connect(m_refreshBut, &QPushButton::clicked, this, &Main::RefreshBut_Click);
    connect(m_skipBut, &QPushButton::clicked, this, &Main::SkipAction);
    connect(m_menuBut, &QPushButton::clicked, this, &Main::MenuBut_Click);
    connect(m_timer1, &QTimer::timeout, this, &Main::Timer1_Timer);
    connect(m_serversGrid, &QTableWidget::cellDoubleClicked, this, &Main::ServersGrid_DblClick);

    resize(m_scale.size(7470, 8265));
    Load();
}

Main::~Main() = default;

void Main::Load()
{
    // Centre the window on its screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + area.width() / 2 - width() / 2, area.top() + area.height() / 2 - height() / 2);
    }

    m_serversGrid->setHorizontalHeaderLabels({QStringLiteral("Server"), QStringLiteral("Status"),
                                              QStringLiteral("Uptime"), QStringLiteral("RAID"),
                                              QStringLiteral("Backup")});
    m_serversGrid->setColumnWidth(Column::Server, m_scale.fromTwips(2500));
    m_serversGrid->setColumnWidth(Column::Uptime, m_scale.fromTwips(1200));
    m_serversGrid->setColumnWidth(Column::Backup, m_scale.fromTwips(1500));
    // Status and RAID are as wide as the longest text they can show.
    m_serversGrid->setColumnWidth(Column::Status,
                                  StateCellDelegate::columnWidthFor(*m_serversGrid, Column::Status, statusTexts()));
    m_serversGrid->setColumnWidth(Column::Raid,
                                  StateCellDelegate::columnWidthFor(*m_serversGrid, Column::Raid, raidTexts()));

    // The cursors open with the first activation, which reads the store anyway and reports a
    // store that cannot be opened.
    m_timer1->start();
}

void Main::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        QTimer::singleShot(0, this, &Main::Activate);
    }
}

void Main::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutGrid();
}

void Main::layoutGrid()
{
    app::ModuleFlags& flags = app::moduleFlags();
    if (flags.Resizing)
        return;
    flags.Resizing = true;
    // The grid fills the client area below the buttons, with the same margins on every side;
    // in a window too small for that it keeps its last valid size in that dimension.
    const QWidget* client = centralWidget();
    const int height = m_scale.toTwips(client->height()) - gridTopTwips - gridLeftTwips;
    const int width = m_scale.toTwips(client->width()) - 2 * gridLeftTwips;
    QRect geometry = m_serversGrid->geometry();
    if (height >= 0)
        geometry.setHeight(m_scale.fromTwips(height));
    if (width >= 0)
        geometry.setWidth(m_scale.fromTwips(width));
    m_serversGrid->setGeometry(geometry);
    flags.Resizing = false;
}

void Main::setCycleButtons(bool running)
{
    m_refreshBut->setEnabled(!running);
    m_skipBut->setEnabled(running);
}

void Main::setIdleButtons()
{
    app::moduleFlags().Checking = false;
    setCycleButtons(false);
}

void Main::reportFailure(const QString& what, const QString& message)
{
    ui::messageBoxes().show(this, ui::MessageStyle::Critical, what + QStringLiteral("\n\n") + message, caption);
}

void Main::Activate()
{
    try {
        m_grid.setRows(1);
        std::optional<StoreError> failure = attempt([&] { m_servers.openOrRefresh(); });
        if (!failure)
            failure = attempt([&] { m_servers2.openOrRefresh(); });
        if (!failure) {
            try {
                failure = attempt([&] { m_servers.MoveFirst(); });
            } catch (const StoreError& error) {
                if (error.number() == StoreErrorNumber::NoCurrentRecord)
                    forgetRemovedServers({});  // no server is stored any more
                throw;
            }
        }
        QSet<QString> stored;
        while (!failure && !m_servers.AtEOF()) {
            failure = attempt([&] {
                const QString domain = m_servers.text(store::Field::Domain);
                m_grid.addItem(domain);
                stored.insert(domain);
            });
            if (!failure)
                failure = attempt([&] { m_servers.MoveNext(); });
        }
        if (!failure)
            store::warnOnceIfReadableByOthers(m_options.storeFile, QStringLiteral("quorrin-monitor"));
        if (failure) {
            reportFailure(QStringLiteral("The server list could not be read."), failure->message());
            setIdleButtons();
            return;
        }
        forgetRemovedServers(stored);
    } catch (const StoreError& error) {
        // No current record: the activation ends quietly with what it has done.
        if (error.number() != StoreErrorNumber::NoCurrentRecord)
            reportFailure(QStringLiteral("The server list could not be read."), error.message());
        if (app::moduleFlags().Checking)
            setIdleButtons();
        return;
    }
    // The cycle is not run again when it fails: it has logged in to servers already. The one
    // store step in it that reaches the file, the baseline write, is tried again by itself.
    runCycleReportingFailures();
}

// A server removed or renamed in Server Maintenance is no longer in the rebuilt rows: the alerts
// forget it, and a server stored under a new name starts anew.
void Main::forgetRemovedServers(const QSet<QString>& stored)
{
    m_alerts->forgetAllBut(stored);
}

void Main::runCycleReportingFailures()
{
    try {
        m_cycle.CheckServers();
    } catch (const StoreError& error) {
        if (error.number() != StoreErrorNumber::NoCurrentRecord)
            reportFailure(QStringLiteral("The check of the servers stopped."), error.message());
        setIdleButtons();
    }
}

void Main::Timer1_Timer()
{
    app::ModuleFlags& flags = app::moduleFlags();
    flags.TimerTicks += 1;
    if (flags.TimerTicks != 5)
        return;
    flags.TimerTicks = 0;
    if (!flags.Checking)
        runCycleReportingFailures();
}

void Main::RefreshBut_Click()
{
    runCycleReportingFailures();
}

void Main::SkipAction()
{
    remote::KillProcess(remote::plinkProcessName(m_settings.programs));
}

void Main::MenuBut_Click()
{
    SkipAction();
    m_options.openMaintenance(this);
    try {
        if (const std::optional<StoreError> failure = attempt([&] {
                m_servers.MoveLast();
                m_servers.MoveNext();
            }))
            reportFailure(QStringLiteral("The running check could not be stopped."), failure->message());
    } catch (const StoreError& error) {
        // No current record: an empty table, there is nothing to push past.
        if (error.number() != StoreErrorNumber::NoCurrentRecord)
            reportFailure(QStringLiteral("The running check could not be stopped."), error.message());
    }
    app::moduleFlags().Checking = false;
    // The monitor window is active again: rebuild the rows and check, once this handler and
    // whatever it interrupted have returned.
    QTimer::singleShot(0, this, &Main::Activate);
}

void Main::ServersGrid_DblClick()
{
    m_gridActions->DblClick();
}

void Main::closeEvent(QCloseEvent* event)
{
    app::ModuleFlags& flags = app::moduleFlags();
    const bool refused = flags.Checking;
    if (refused) {
        event->ignore();
        flags.QuitRequested = true;
    }
    SkipAction();
    if (refused)
        return;
    event->accept();
    // Closed from inside a wait (a RAID check, a message box): nothing suspended may go on.
    if (QThread::currentThread()->loopLevel() > 1)
        m_options.endProgram();
}

}  // namespace quorrin::monitor
