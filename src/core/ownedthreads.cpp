#include "core/ownedthreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace Tabulon {

namespace detail {
struct OwnedThreadState {
    bool ended = false; // under the registry's mutex
};
} // namespace detail

namespace {

struct Entry {
    std::shared_ptr<detail::OwnedThreadState> state;
    std::thread thread;
};

// Made once and never destroyed: a thread still running when the process ends (one that outlived the
// limit of waitForAll) must find it, and a std::thread destroyed while joinable would end the process.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::list<Entry> entries;
    std::atomic_bool ending{false};

    static Registry& instance()
    {
        static auto* registry = new Registry;
        // At the end of the process the threads whose work has ended are joined, whether or not anyone
        // waited for them; those still running are left as they are.
        static const struct Reaper {
            ~Reaper() { reapEnded(); }
        } reaper;
        return *registry;
    }

    static void reapEnded();

    // Under the lock: takes the threads whose work has ended out of the list, to be joined outside it.
    std::list<Entry> takeEnded(const detail::OwnedThreadState* only = nullptr)
    {
        std::list<Entry> ended;
        for (auto entry = entries.begin(); entry != entries.end();) {
            const auto next = std::next(entry);
            if (entry->state->ended && (!only || entry->state.get() == only))
                ended.splice(ended.end(), entries, entry);
            entry = next;
        }
        return ended;
    }
};

void join(std::list<Entry>& ended);

void Registry::reapEnded()
{
    Registry& registry = instance();
    std::list<Entry> ended;
    {
        std::lock_guard lock(registry.mutex);
        ended = registry.takeEnded();
    }
    join(ended);
}

void join(std::list<Entry>& ended)
{
    for (Entry& entry : ended) {
        if (entry.thread.joinable() && entry.thread.get_id() != std::this_thread::get_id())
            entry.thread.join();
        else if (entry.thread.joinable())
            entry.thread.detach(); // its own last reference; it has nothing left to do
    }
}

} // namespace

bool OwnedThreads::Handle::hasEnded() const
{
    if (!m_state)
        return true;
    Registry& registry = Registry::instance();
    std::lock_guard lock(registry.mutex);
    return m_state->ended;
}

bool OwnedThreads::Handle::waitFor(std::chrono::milliseconds limit) const
{
    if (!m_state)
        return true;
    Registry& registry = Registry::instance();
    std::list<Entry> ended;
    {
        std::unique_lock lock(registry.mutex);
        if (!registry.changed.wait_for(lock, limit, [this] { return m_state->ended; }))
            return false;
        ended = registry.takeEnded(m_state.get());
    }
    join(ended);
    return true;
}

void OwnedThreads::Handle::wait() const
{
    if (!m_state)
        return;
    Registry& registry = Registry::instance();
    std::list<Entry> ended;
    {
        std::unique_lock lock(registry.mutex);
        registry.changed.wait(lock, [this] { return m_state->ended; });
        ended = registry.takeEnded(m_state.get());
    }
    join(ended);
}

OwnedThreads::Handle OwnedThreads::start(std::function<void()> work)
{
    Registry& registry = Registry::instance();
    Handle handle;
    handle.m_state = std::make_shared<detail::OwnedThreadState>();
    std::list<Entry> ended;
    {
        std::lock_guard lock(registry.mutex);
        // Threads that ended since are let go here, so the list stays as long as what runs.
        ended = registry.takeEnded();
        Entry entry{handle.m_state, {}};
        entry.thread = std::thread([state = handle.m_state, work = std::move(work)]() mutable {
            try {
                work();
            } catch (...) {
                // Work reports its own outcome; nothing may escape a thread.
            }
            work = nullptr; // what the work held goes before the thread counts as ended
            Registry& registry = Registry::instance();
            std::lock_guard lock(registry.mutex);
            state->ended = true;
            registry.changed.notify_all();
        });
        registry.entries.push_back(std::move(entry));
    }
    join(ended);
    return handle;
}

bool OwnedThreads::waitForAll(std::chrono::milliseconds limit)
{
    Registry& registry = Registry::instance();
    registry.ending = true;
    const auto giveUpAt = std::chrono::steady_clock::now() + limit;
    std::list<Entry> ended;
    bool allEnded = false;
    {
        std::unique_lock lock(registry.mutex);
        allEnded = registry.changed.wait_until(lock, giveUpAt, [&registry] {
            return std::all_of(registry.entries.begin(), registry.entries.end(),
                               [](const Entry& entry) { return entry.state->ended; });
        });
        ended = registry.takeEnded();
    }
    join(ended);
    return allEnded;
}

bool OwnedThreads::isEnding()
{
    return Registry::instance().ending;
}

int OwnedThreads::count()
{
    Registry& registry = Registry::instance();
    std::lock_guard lock(registry.mutex);
    return int(registry.entries.size());
}

} // namespace Tabulon
