/*
 * Checks how listeners are called by event type, and that they may add or remove listeners and
 * dispatch further events while a dispatch is running.
 */
#include "halcyra3/utils/EventDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halcyra {
namespace {

TEST(EventDispatcher, CallsTheListenersOfTheTypeInOrder) {
    EventDispatcher events;
    std::vector<std::string> calls;
    events.addEventListener("a", [&] { calls.push_back("a1"); });
    events.addEventListener("b", [&] { calls.push_back("b"); });
    events.addEventListener("a", [&] { calls.push_back("a2"); });
    events.dispatchEvent("a");
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_TRUE(events.hasEventListener("b"));
    EXPECT_FALSE(events.hasEventListener("c"));
}

TEST(EventDispatcher, ListenersMayChangeTheListenersWhileBeingCalled) {
    EventDispatcher events;
    std::vector<std::string> calls;
    // Both ids are declared before the listeners because the first one captures them by reference;
    // they are read only at dispatch, when both have been assigned.
    EventDispatcher::ListenerId second = 0;
    EventDispatcher::ListenerId self = 0;
    self = events.addEventListener("e", [&] {
        calls.push_back("first");
        // The listener goes on using its captures after removing itself, so the dispatcher must
        // keep the callable alive until the call returns.
        events.removeEventListener(self);
        events.removeEventListener(second);
        events.addEventListener("e", [&] { calls.push_back("added"); });
    });
    second = events.addEventListener("e", [&] { calls.push_back("second"); });
    events.dispatchEvent("e");
    EXPECT_EQ(calls, (std::vector<std::string>{"first"})) << "removed ones are skipped, added ones wait";
    events.dispatchEvent("e");
    // The first listener is gone by now, so "added" was registered just once and runs once.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
    events.removeEventListener(12345); // unknown: nothing happens
}

TEST(EventDispatcher, ListenersMayRaiseEventsOfTheirOwn) {
    EventDispatcher events;
    int inner = 0;
    events.addEventListener("outer", [&] { events.dispatchEvent("inner"); });
    events.addEventListener("inner", [&] { ++inner; });
    events.dispatchEvent("outer");
    // The nested dispatch has run by the time the outer one returns.
    EXPECT_EQ(inner, 1);
}

} // namespace
} // namespace halcyra
