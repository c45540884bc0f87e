/*
 * Turns a remembered or drawn window size into geometry that lies, frame included, inside a
 * screen's available area, and keeps that geometry per window in a JSON file. place() reads the
 * entry, or centres the drawn size, passes the result through fittedGeometry() and applies it.
 * From then on the event filter records moves and resizes of the window in its normal state, and
 * save() writes the last such record with the maximized flag. Positions are those of the frame's
 * corner while sizes leave the frame out, so the margins must be added wherever the two meet.
 */
#include "ui/WindowPlacement.h"

#include "files/WholeFile.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace quorrin::ui {

namespace {

// A whole number of pixels from a JSON value, or nothing.
std::optional<int> pixels(const QJsonValue& value)
{
    // Every JSON number counts as a double, whole or not; a string such as "120" is refused, not
    // converted.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is checked before the cast, since converting a double that int cannot hold is
    // undefined. 640 passes, 640.5 fails the floor comparison and 2000000 is over the limit.
    if (!std::isfinite(number) || number != std::floor(number) || std::abs(number) > 1e6)
        return std::nullopt;
    return int(number);
}

QJsonObject readRoot(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // A state file is a few hundred bytes; a larger one is not ours.
    const QByteArray bytes = in.read(qint64(64) * 1024);
    QJsonParseError error{};
    // JSON cut off at the read limit normally fails to parse, so an oversized file gives an empty
    // object just as a malformed one does.
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

}  // namespace

QString windowStateFilePath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value counts as unset, as the XDG base directory rules have it; otherwise the
    // file's place would depend on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/Quorrin/windows.json");
}

std::optional<WindowState> readWindowState(const QString& file, const QString& window)
{
    // value() of a missing key is undefined, so a missing file, a missing entry and an entry of
    // another type all fail the same isObject() test.
    const QJsonValue entry = readRoot(file).value(window);
    if (!entry.isObject())
        return std::nullopt;
    const QJsonObject object = entry.toObject();
    const std::optional<int> x = pixels(object.value(QStringLiteral("x")));
    const std::optional<int> y = pixels(object.value(QStringLiteral("y")));
    const std::optional<int> width = pixels(object.value(QStringLiteral("width")));
    const std::optional<int> height = pixels(object.value(QStringLiteral("height")));
    const QJsonValue maximized = object.value(QStringLiteral("maximized"));
    // One bad field discards the whole entry. x and y may be negative, as they are on a screen to
    // the left of the primary one.
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0 || !maximized.isBool())
        return std::nullopt;
    return WindowState{QPoint(*x, *y), QSize(*width, *height), maximized.toBool()};
}

bool writeWindowState(const QString& file, const QString& window, const WindowState& state)
{
    const QString folder = QFileInfo(file).absolutePath();
    // Only a folder made here has its mode narrowed; one that exists keeps the mode it has.
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The file is read again just before writing, so entries that other windows saved in the
    // meantime are carried over.
    QJsonObject root = readRoot(file);
    QJsonObject entry;
    entry.insert(QStringLiteral("x"), state.position.x());
    entry.insert(QStringLiteral("y"), state.position.y());
    entry.insert(QStringLiteral("width"), state.size.width());
    entry.insert(QStringLiteral("height"), state.size.height());
    entry.insert(QStringLiteral("maximized"), state.maximized);
    root.insert(window, entry);
    return !files::writeWholeFile(file, QJsonDocument(root).toJson(QJsonDocument::Indented));
}

FrameMargins frameMarginsOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    // Until the window system reports a frame both rectangles are the same, so a difference shows
    // that the real margins are known. A frame starting at y 100 around contents starting at y 128
    // gives a top margin of 28.
    if (window->isVisible() && frame != inner)
        return FrameMargins{inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                            frame.bottom() - inner.bottom()};
    // Not framed (yet): room for a title bar and a thin border.
    const int title = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window),
                               window->fontMetrics().height() + 10);
    constexpr int kBorder = 4;
    return FrameMargins{kBorder, title, kBorder, kBorder};
}

QRect fittedGeometry(QPoint position, QSize size, const FrameMargins& frame, const QRect& available)
{
    // In an area 1000 wide with side margins of 4, a width of 1200 becomes 992. The lower bound of
    // 1 keeps the size valid when the margins alone fill the area.
    const int width = std::max(1, std::min(size.width(), available.width() - frame.left - frame.right));
    const int height = std::max(1, std::min(size.height(), available.height() - frame.top - frame.bottom));
    const int frameWidth = width + frame.left + frame.right;
    const int frameHeight = height + frame.top + frame.bottom;
    // The near edge is applied last, so a frame that is too large keeps its top-left corner, with
    // the title bar, in view. In an area from 0 to 1000, a frame 300 wide at 900 moves to 700.
    const int x = std::max(available.left(), std::min(position.x(), available.left() + available.width() - frameWidth));
    const int y = std::max(available.top(), std::min(position.y(), available.top() + available.height() - frameHeight));
    // The corner is the frame's and the size is the contents', so callers pass them to move() and
    // resize(); setGeometry() would take the corner for that of the contents.
    return QRect(x, y, width, height);
}

QRect availableAreaAt(QPoint point)
{
    // screenAt() gives null for a point on no screen, such as a position kept from a monitor since
    // unplugged.
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

WindowPlacement::WindowPlacement(QWidget* window, QString stateFile, QString name)
    : QObject(window), m_window(window), m_stateFile(std::move(stateFile)), m_name(std::move(name))
{
    // The window is also this object's parent, so the filter is deleted along with the window it
    // watches.
    m_window->installEventFilter(this);
}

void WindowPlacement::place(QSize drawnSize)
{
    std::optional<WindowState> kept;
    if (!m_stateFile.isEmpty())
        kept = readWindowState(m_stateFile, m_name);
    QPoint position;
    QSize size = drawnSize;
    if (kept) {
        position = kept->position;
        size = kept->size;
    } else {
        // The drawn size, centred on the primary screen.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
        const FrameMargins frame = frameMarginsOf(m_window);
        position = QPoint(area.left() + (area.width() - size.width() - frame.left - frame.right) / 2,
                          area.top() + (area.height() - size.height() - frame.top - frame.bottom) / 2);
    }
    // The middle of the window picks the screen, so a corner just past a screen's edge does not
    // send the window to the neighbouring one.
    const QRect fitted = fittedGeometry(position, size, frameMarginsOf(m_window),
                                        availableAreaAt(position + QPoint(size.width() / 2, size.height() / 2)));
    m_window->resize(fitted.size());
    m_window->move(fitted.topLeft());
    // Recorded here because remember() ignores a window that is not yet visible; a save() before
    // the first move would otherwise write an invalid size.
    m_normalPosition = fitted.topLeft();
    m_normalSize = fitted.size();
    // Maximizing comes after the normal geometry is applied, so that the window has that geometry
    // to return to.
    if (kept && kept->maximized)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
}

void WindowPlacement::fit()
{
    if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QRect frame = m_window->frameGeometry();
    const QRect fitted = fittedGeometry(m_window->pos(), m_window->size(), frameMarginsOf(m_window),
                                        availableAreaAt(frame.center()));
    if (fitted.size() != m_window->size())
        m_window->resize(fitted.size());
    if (fitted.topLeft() != m_window->pos())
        m_window->move(fitted.topLeft());
}

void WindowPlacement::remember()
{
    // Maximizing a window of 800 by 600 must leave 800 by 600 on record, so only the normal state
    // counts.
    if (!m_window->isVisible()
        || (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    m_normalPosition = m_window->pos();
    m_normalSize = m_window->size();
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize: remember(); break;
        case QEvent::Show:
            // Only the first showing is fitted; a window hidden and shown again stays where the
            // user put it.
            if (!m_fittedShown) {
                m_fittedShown = true;
                // The window manager frames the window after it is mapped: fit once it has, and
                // once more for a slow one.
                QTimer::singleShot(0, this, &WindowPlacement::fit);
                QTimer::singleShot(250, this, &WindowPlacement::fit);
            }
            break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

WindowState WindowPlacement::state() const
{
    return WindowState{m_normalPosition, m_normalSize, m_window->isMaximized()};
}

void WindowPlacement::save() const
{
    if (!m_stateFile.isEmpty())
        writeWindowState(m_stateFile, m_name, state());
}

void centreOver(QWidget* window, const QWidget* owner)
{
    QSize size = window->size();
    // WA_Resized is set once a size was given explicitly. Before that size() is only Qt's default,
    // so the size hint, raised to the minimum, is used.
    if (!window->testAttribute(Qt::WA_Resized))
        size = window->sizeHint().expandedTo(window->minimumSize());
    const QPoint centre = owner->frameGeometry().center();
    const FrameMargins frame = frameMarginsOf(window);
    const QPoint position(centre.x() - (size.width() + frame.left + frame.right) / 2,
                          centre.y() - (size.height() + frame.top + frame.bottom) / 2);
    const QRect fitted = fittedGeometry(position, size, frame, availableAreaAt(centre));
    window->resize(fitted.size());
    window->move(fitted.topLeft());
}

void closeWithEscape(QWidget* window)
{
    // The shortcut belongs to the window and works while any of its child widgets has the focus.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}

}  // namespace quorrin::ui
