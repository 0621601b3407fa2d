#pragma once

#include "halcyra3/utils/Error.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace halcyra::detail {

// A call into a sound system that may never return, as some do when the system stops answering
// (a JACK server held up, another client connecting to a stream's ports while it opens), run on
// a thread of its own and waited for at most TIMEOUT: its result if it came back in time, else
// an Error with `failure`. A call given up on is left to finish on its own; whatever it captured
// stays alive with it, and `late` receives its result then (to close what it opened).
class Deadline {
public:
    static constexpr std::chrono::seconds TIMEOUT{5};

    template <class Call, class Late>
    static auto run(Call call, Late late, const std::string& failure) -> decltype(call()) {
        using Result = decltype(call());
        struct Shared {
            std::mutex mutex;
            std::condition_variable done;
            std::optional<Result> result;
            bool abandoned = false;
        };
        auto shared = std::make_shared<Shared>();
        std::thread([shared, call = std::move(call), late = std::move(late)]() mutable {
            Result result = call();
            std::lock_guard lock(shared->mutex);
            if (shared->abandoned) {
                late(std::move(result));
                return;
            }
            shared->result.emplace(std::move(result));
            shared->done.notify_all();
        }).detach();
        std::unique_lock lock(shared->mutex);
        if (!shared->done.wait_for(lock, TIMEOUT, [&] { return shared->result.has_value(); })) {
            shared->abandoned = true;
            throw Error(failure);
        }
        return std::move(*shared->result);
    }
};

} // namespace halcyra::detail
