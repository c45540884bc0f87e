#include "check/ProbeScheduler.h"

#include <algorithm>

namespace quorrin::check {

struct ProbeScheduler::Slot {
    int index = 0;
    std::unique_ptr<remote::StartedProbe> probe;
    bool done = false;
};

ProbeScheduler::ProbeScheduler(remote::ProbeStarter& starter, QObject* parent) : QObject(parent), m_starter(starter)
{ }

ProbeScheduler::~ProbeScheduler() = default;

void ProbeScheduler::start(int concurrency, Source source, Deliver deliver)
{
    stop();
    ++m_generation;
    m_source = std::move(source);
    m_deliver = std::move(deliver);
    m_concurrency = std::max(1, concurrency);
    m_taken = 0;
    m_sourceDone = false;
    m_active = true;
    m_starter.startCycle();
    advance();
}

void ProbeScheduler::stop()
{
    if (!m_active)
        return;
    m_active = false;
    ++m_generation;
    // Moved out first: a probe that ends its client as it goes may reach back here.
    std::deque<std::unique_ptr<Slot>> ending = std::move(m_slots);
    m_slots.clear();
    ending.clear();
}

void ProbeScheduler::skip()
{
    for (const auto& slot : m_slots) {
        if (slot->probe && !slot->done)
            slot->probe->skip();
    }
}

void ProbeScheduler::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    if (!m_paused && m_active)
        advance();
}

int ProbeScheduler::running() const
{
    return int(std::count_if(m_slots.begin(), m_slots.end(), [](const auto& slot) { return !slot->done; }));
}

std::vector<int> ProbeScheduler::undelivered() const
{
    std::vector<int> indexes;
    indexes.reserve(m_slots.size());
    for (const auto& slot : m_slots)
        indexes.push_back(slot->index);
    return indexes;
}

std::vector<int> ProbeScheduler::runningIndexes() const
{
    std::vector<int> indexes;
    for (const auto& slot : m_slots) {
        if (!slot->done)
            indexes.push_back(slot->index);
    }
    return indexes;
}

// Everything the run can do now without waiting; called again by each probe's end. A delivery
// may wait inside it (a prompt): a probe that ends meanwhile is only marked done, and the steps
// run once more when the delivery has returned.
void ProbeScheduler::advance()
{
    if (m_advancing) {
        m_again = true;
        return;
    }
    m_advancing = true;
    do {
        m_again = false;
        steps();
    } while (m_active && m_again);
    m_advancing = false;
}

void ProbeScheduler::steps()
{
    const unsigned generation = m_generation;
    for (;;) {
        while (!m_paused && !m_slots.empty() && m_slots.front()->done) {
            const std::unique_ptr<Slot> slot = std::move(m_slots.front());
            m_slots.pop_front();
            // A copy: the delivery may start another run, which replaces the member.
            const Deliver deliver = m_deliver;
            deliver(slot->index, slot->probe.get());
            if (generation != m_generation || !m_active)
                return;
        }
        startMore();
        if (generation != m_generation || !m_active || m_paused)
            return;
        if (m_slots.empty() && m_sourceDone) {
            m_active = false;
            ++m_generation;
            emit drained();
            return;
        }
        // An entry that needed no probe is done at once.
        if (m_slots.empty() || !m_slots.front()->done)
            return;  // the next probe's end moves the run on
    }
}

bool ProbeScheduler::mayStart() const
{
    return m_active && !m_paused && !m_sourceDone && running() < m_concurrency
        && (m_slots.empty() || !m_slots.front()->done);
}

void ProbeScheduler::startMore()
{
    const unsigned generation = m_generation;
    while (mayStart()) {
        const int index = m_taken;
        const Source source = m_source;  // the source may start another run
        const std::optional<Next> next = source(index);
        if (generation != m_generation || !m_active)
            return;
        if (!next) {
            m_sourceDone = true;
            return;
        }
        ++m_taken;
        auto slot = std::make_unique<Slot>();
        slot->index = index;
        if (next->request) {
            slot->probe = m_starter.start(*next->request);
            Slot* const target = slot.get();
            connect(slot->probe.get(), &remote::StartedProbe::finished, this, [this, target, generation] {
                target->done = true;
                // Moved on from the event loop: the probe that tells its end is destroyed once
                // it is delivered, never inside its own signal.
                QMetaObject::invokeMethod(
                    this,
                    [this, generation] {
                        if (m_active && generation == m_generation)
                            advance();
                    },
                    Qt::QueuedConnection);
            });
            if (slot->probe->captureError())
                m_sourceDone = true;  // this machine cannot make captures now
        } else {
            slot->done = true;
        }
        m_slots.push_back(std::move(slot));
    }
}

}  // namespace quorrin::check
