#pragma once

#include <chrono>
#include <mutex>
#include <thread>

namespace halcyra {

/// The engine's one lock. The engine itself is single-threaded in effect: every call from the
/// application (play, stop, pause, resume, reading positions, adding notes to a playing
/// performance), every data request of a running stream and every timer tick runs while holding
/// this lock, so they take turns exactly as if they shared one thread. The lock is recursive, so
/// a listener running inside a request or a tick may call back into the player.
///
/// Application code that changes what a playing source will produce (for example adding notes to
/// a performance being played) takes it for the duration of the change:
///     { halcyra::EngineLock lock; performance->addElement(note); }
///
/// Never taken on the audio device's real-time thread (see the real-time rules in
/// output/PortAudioOutput.h).
class EngineLock {
public:
    /// The kind of lock: recursive.
    using Mutex = std::recursive_mutex;

    EngineLock() : _lock(mutex()) {}
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

    /// The one lock itself.
    static Mutex& mutex();

    /// For the engine's own threads: tries for the lock every half millisecond and gives up as
    /// soon as shouldQuit() holds, so that whoever is shutting the thread down while holding the
    /// lock is never deadlocked by it. Returns whether the lock was taken (release it with
    /// unlock()). Polls rather than waiting with a timeout because timed waits on a mutex are
    /// invisible to ThreadSanitizer.
    template <class Quit>
    static bool lockUnless(Quit shouldQuit) {
        while (!mutex().try_lock()) {
            if (shouldQuit()) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (shouldQuit()) {
            mutex().unlock();
            return false;
        }
        return true;
    }
    /// Releases a lock taken by lockUnless().
    static void unlock() { mutex().unlock(); }

private:
    std::unique_lock<Mutex> _lock;
};

} // namespace halcyra
