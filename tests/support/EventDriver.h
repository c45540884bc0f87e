#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace quorrin::testsupport {

// Acts from inside whatever event loop is running, nested waits included: every few
// milliseconds it tests the condition of its next step and, once that holds, runs the step's
// action and moves on. Tests use it to click, close or answer while a check waits for a client.
class EventDriver : public QObject {
public:
    EventDriver()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    void when(std::function<bool()> condition, std::function<void()> action)
    {
        m_steps.push_back({std::move(condition), std::move(action)});
    }

    // Runs the action once the condition has become true and then heldMs have passed, for
    // example to give a client time to log in and hang before it is skipped.
    void whenFor(std::function<bool()> condition, int heldMs, std::function<void()> action)
    {
        auto since = std::make_shared<QElapsedTimer>();
        when(std::move(condition), [since] { since->start(); });
        when([since, heldMs] { return since->elapsed() > heldMs; }, std::move(action));
    }

    bool done() const { return m_next == m_steps.size(); }
    std::size_t stepsTaken() const { return m_next; }

private:
    struct Step {
        std::function<bool()> condition;
        std::function<void()> action;
    };

    void poll()
    {
        if (m_busy || done() || !m_steps[m_next].condition())
            return;
        m_busy = true;  // an action may itself wait: do not start the next step inside it
        const std::size_t current = m_next++;
        m_steps[current].action();
        m_busy = false;
    }

    QTimer m_timer;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    bool m_busy = false;
};

}  // namespace quorrin::testsupport
