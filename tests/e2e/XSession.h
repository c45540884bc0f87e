#pragma once

// A private X server (Xvfb) for the end-to-end tests and the ways in which they act on it as a
// user and a window manager would: find windows by name, see which one has the keyboard, type
// keys (xdotool, through the XTEST extension, so the program sees real key events), ask a window
// to close (WM_DELETE_WINDOW) and capture a window into a PNG.

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorrin::e2e {

class XSession {
public:
    // Empty when a session can be started here; else what is missing.
    static QString missingRequirement();

    XSession() = default;
    ~XSession();  // stops the X server
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts Xvfb on a free display number, without TCP, and waits until it takes clients. False with errorString() on
    // failure.
    bool start(QSize screen = QSize(1024, 768));
    QString display() const { return m_display; }  // ":<n>"
    QString errorString() const { return m_error; }

    // Windows whose name matches the (extended, anchored by the caller) regular expression.
    QList<quint32> windowsNamed(const QString& pattern) const;
    // The window that has the keyboard focus, 0 when none or unknown.
    quint32 focusedWindow() const;
    bool windowExists(quint32 window) const;
    // Gives the window the keyboard focus, as a window manager does when the user clicks into it.
    bool focus(quint32 window) const;
    // Types the keys (xdotool key names, e.g. "Tab", "space", "alt+r") to whatever has the focus.
    bool typeKeys(const QStringList& keys) const;
    // Types the text, character by character, to whatever has the focus, as a user types it.
    bool typeText(const QString& text) const;
    // Where the window lies on the screen and its size, without the frame (xwininfo).
    std::optional<QRect> windowGeometry(quint32 window) const;
    // The close request of a window manager.
    bool requestClose(quint32 window) const;
    // What the window shows now; a null image on failure.
    QImage capture(quint32 window, const QString& pngFile) const;

    // Waits (serving events) until a window matches; 0 on timeout.
    quint32 waitForWindow(const QString& pattern, int timeoutMs) const;
    // Waits until the window has the keyboard focus.
    bool waitForFocus(quint32 window, int timeoutMs) const;
    // Waits until the window no longer exists.
    bool waitForWindowGone(quint32 window, int timeoutMs) const;

    // An environment for programs shown in this session.
    QProcessEnvironment environment() const;
    // The same with a user's folders of its own below folder: configuration, state, data, home
    // and a runtime folder of mode 0700, each made when missing.
    QProcessEnvironment environmentIn(const QString& folder) const;

private:
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments) const;

    QProcess m_server;
    QString m_display;
    QString m_error;
};

// The name pattern that matches exactly this text.
QString exactName(const QString& text);

}  // namespace quorrin::e2e
