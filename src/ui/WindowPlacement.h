#pragma once

// Where a window stands on the screen: a drawn size fitted into the screen it opens on, the size
// and position the user gave it kept in a state file of the windows' own (never in the settings
// file), and the secondary windows centred over the window that opens them and closed with
// Escape.

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

namespace quorrin::ui {

// The state file of the windows: $XDG_STATE_HOME/Quorrin/windows.json, normally
// ~/.local/state/Quorrin/windows.json.
QString windowStateFilePath();

// What is remembered of one window: its position (of the frame's top-left corner, as QWidget::pos),
// its size (without the frame) in the normal state, and whether it was maximized.
struct WindowState {
    QPoint position;
    QSize size;
    bool maximized = false;

    bool operator==(const WindowState&) const = default;
};

// The window's state in the file; nullopt when the file, or the window's entry, is missing or
// malformed (not JSON, a field of the wrong type, a size that is not positive).
std::optional<WindowState> readWindowState(const QString& file, const QString& window);
// Writes the window's entry, keeping the other windows' entries of a well-formed file, through
// files::writeWholeFile: the file is whole or unchanged, and never written through a link.
// Makes the folder (mode 0700) when it is missing.
bool writeWindowState(const QString& file, const QString& window, const WindowState& state);

// The margins a window's frame adds on each side: the frame's own when the window manager has
// framed the window, else a title bar's height above and the style's frame width on the other
// sides, so that a window fitted before it is shown still fits with its frame.
struct FrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
FrameMargins frameMarginsOf(const QWidget* window);

// The size and frame position of a window of this size, moved and shrunk as little as needed to
// lie with its frame inside the available area. Pure: no window is touched.
QRect fittedGeometry(QPoint position, QSize size, const FrameMargins& frame, const QRect& available);

// The available area (without panels) of the screen under the point, else of the primary screen.
QRect availableAreaAt(QPoint point);

// Keeps a main window's place: place() gives it its remembered size and position, or its drawn
// size centred on its screen, fitted into that screen's available area either way; once shown it
// is fitted again with the frame the window manager gave it. save() writes its state. With an
// empty file nothing is read or written.
class WindowPlacement : public QObject {
public:
    WindowPlacement(QWidget* window, QString stateFile, QString name);

    void place(QSize drawnSize);
    void save() const;
    // The state that save() writes: the last normal size and position, and the maximized flag.
    WindowState state() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
    void remember();

    QWidget* m_window;
    QString m_stateFile;
    QString m_name;
    QPoint m_normalPosition;
    QSize m_normalSize;
    bool m_fittedShown = false;
};

// Centres a secondary window over the window that opens it (its frame over the other's frame),
// fitted into the available area of the screen under that centre.
void centreOver(QWidget* window, const QWidget* owner);
// Escape closes the window (a QDialog does this already; a plain window does not).
void closeWithEscape(QWidget* window);

}  // namespace quorrin::ui
