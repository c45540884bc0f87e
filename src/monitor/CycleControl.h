#pragma once

#include <QObject>

namespace quorrin::monitor {

// What the monitor window tells its check cycle and its grid actions, and what they tell it
// back: whether a cycle runs (Checking), that a close was requested while it ran
// (QuitRequested: no further probe starts, and the program ends when the cycle has written the
// rows in flight), and a stop (Server Maintenance, a rebuild of the rows, the end of the
// program: the cycle and a RAID re-read end their probes at once and write nothing more).
// Owned by the window; one thread, no locks.
class CycleControl : public QObject {
    Q_OBJECT

public:
    explicit CycleControl(QObject* parent = nullptr) : QObject(parent) { }

    bool Checking() const { return m_checking; }
    bool QuitRequested() const { return m_quitRequested; }

    // Set by the cycle as it begins and ends.
    void setChecking(bool running)
    {
        if (m_checking == running)
            return;
        m_checking = running;
        emit checkingChanged(running);
    }
    void requestQuit() { m_quitRequested = true; }
    // Tells whoever runs probes to stop at once.
    void requestStop() { emit stopRequested(); }

signals:
    void stopRequested();
    void checkingChanged(bool running);

private:
    bool m_checking = false;
    bool m_quitRequested = false;
};

}  // namespace quorrin::monitor
