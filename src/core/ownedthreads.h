#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace Tabulon {

namespace detail {
struct OwnedThreadState;
}

// The threads of the process that may outlive whoever started them: a cancel sent to a server on a
// connection of its own, a session's worker left to finish a statement that no longer answers.
//
// None of them is ever detached. The process owns them all and, before it ends, waits for them
// (waitForAll): a thread still running while the main thread tears down the client libraries would use
// state that is gone. Each thread can also be waited for on its own, with a limit.
//
// Thread-safety: every function may be called from any thread. A thread must not wait for itself.
class OwnedThreads {
public:
    // One thread started here.
    class Handle {
    public:
        Handle() = default;
        // Whether the thread's work has returned (true for a handle on nothing).
        bool hasEnded() const;
        // Waits until the thread has ended, at most `limit`, and joins it when it did; true when it ended.
        bool waitFor(std::chrono::milliseconds limit) const;
        // Waits for as long as the thread runs, then joins it.
        void wait() const;

    private:
        friend class OwnedThreads;
        std::shared_ptr<detail::OwnedThreadState> m_state;
    };

    // Runs `work` on a new thread of the process. Throws std::system_error when no thread can be had.
    static Handle start(std::function<void()> work);

    // Waits until every thread started has ended, at most `limit`, and joins those that did; true when
    // none is left. From then on isEnding() holds, so that work which retries gives up.
    static bool waitForAll(std::chrono::milliseconds limit);
    // The process is ending: work that would retry or wait a while should stop instead.
    static bool isEnding();
    // Threads started and not yet joined.
    static int count();
};

} // namespace Tabulon
