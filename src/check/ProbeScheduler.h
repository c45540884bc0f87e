#pragma once

// The slots of a run of probes side by side: up to n probes at once over a probe starter, taken
// one by one from a source, their ends handed back in the order they were taken. The monitor's
// check cycle runs its rows on it, and quorrin-check its servers.

#include "remote/ProbeStarter.h"

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorrin::check {

// The scheduler advances on events: start() takes entries from the source while fewer than n
// probes run and returns; each probe's end moves it on, from the event loop. An entry is
// delivered when it and every entry taken before it are done, and the entries done at the front
// are delivered before any further one is taken. So with n = 1 entry k is delivered before the
// probe of entry k+1 starts, and with n above 1 the probes taken after an entry that waits in
// its delivery (a prompt open in it) go on and finish into their slots, while no probe starts
// until that delivery has returned. setPaused() holds further starts and deliveries as long as
// its caller says (a delivery that goes on later, after a timer): ends still mark their slots.
//
// A source's entry may need no probe (no request): it is done at once and delivered in its
// turn without one. A started probe whose capture could not be made takes no further entry:
// this machine cannot make captures now.
//
// Callbacks may call stop(), skip(), setPaused() and start() again; nothing is delivered inside
// another delivery. A callback must not throw.
class ProbeScheduler : public QObject {
    Q_OBJECT

public:
    // The next entry: the probe to start, or none for an entry that is done without one.
    struct Next {
        std::optional<remote::ProbeRequest> request;
    };
    // Asked for the entry of the given index (0, 1, ...) whenever a slot is free; std::nullopt
    // when nothing is left to start.
    using Source = std::function<std::optional<Next>(int index)>;
    // One entry's end, in the order of the indexes: its probe (nullptr for an entry without
    // one), finished; it is destroyed once the delivery has returned.
    using Deliver = std::function<void(int index, remote::StartedProbe* probe)>;

    explicit ProbeScheduler(remote::ProbeStarter& starter, QObject* parent = nullptr);
    // Probes still running are ended (destroyed: their clients ended, their captures removed).
    ~ProbeScheduler() override;
    ProbeScheduler(const ProbeScheduler&) = delete;
    ProbeScheduler& operator=(const ProbeScheduler&) = delete;

    // Begins a run with up to `concurrency` probes at once (at least 1); a run still active is
    // stopped first. drained() follows once the source is empty and everything taken has been
    // delivered, also at once, inside start(), when the source has nothing.
    void start(int concurrency, Source source, Deliver deliver);
    // Ends the run at once: the probes still running are destroyed, nothing more is taken or
    // delivered, and drained() does not follow.
    void stop();
    // Skips every probe still running (StartedProbe::skip); their ends are delivered as any.
    void skip();
    // While paused no probe starts and nothing is delivered; the probes running go on.
    void setPaused(bool paused);

    bool isActive() const { return m_active; }
    bool isPaused() const { return m_paused; }
    // Probes started and not yet finished.
    int running() const;
    // The entries taken and not yet delivered, in order.
    std::vector<int> undelivered() const;
    // The entries whose probes run now (started, not finished), in order.
    std::vector<int> runningIndexes() const;

signals:
    void drained();

private:
    struct Slot;

    void advance();
    void steps();
    void startMore();
    bool mayStart() const;

    remote::ProbeStarter& m_starter;
    Source m_source;
    Deliver m_deliver;
    int m_concurrency = 1;
    int m_taken = 0;
    unsigned m_generation = 0;  // counts the runs: a callback may stop and start another
    bool m_active = false;
    bool m_paused = false;
    bool m_sourceDone = false;
    bool m_advancing = false;                   // advance() is on the stack (a delivery may wait in it)
    bool m_again = false;                       // a probe ended while advance() was on the stack
    std::deque<std::unique_ptr<Slot>> m_slots;  // taken, not yet delivered, in order
};

}  // namespace quorrin::check
