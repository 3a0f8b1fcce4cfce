#include "notification_center.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "notification_manager.h"

namespace {

// Records which observer was called with which value, in call order.
struct call_log {
  std::vector<std::string> calls;
  qor::notification_center::callback note(const std::string& who) {
    return [this, who](int value) { calls.push_back(who + ":" + std::to_string(value)); };
  }
};

int owner_a;
int owner_b;
int owner_c;

TEST(NotificationCenter, PostingAnUnknownNameDoesNothingAndAddsNothing) {
  qor::notification_center center;
  center.post("NOBODY", 1);
  EXPECT_FALSE(center.contains("NOBODY"));
  EXPECT_EQ(center.observer_count("NOBODY"), 0u);
}

TEST(NotificationCenter, EntriesAreCalledInRegistrationOrderAndRemovedPerOwner) {
  struct {
    const char* name;
    std::vector<void*> removed_owners;  // remove_observer(name, owner) before the post
    std::vector<std::string> expected;
  } cases[] = {
      {"N", {}, {"a1:7", "b:7", "a2:7"}},
      // One call removes both entries of the same owner and keeps the others in order.
      {"N", {&owner_a}, {"b:7"}},
      // An owner that registered under another name only, or a name nobody knows.
      {"N", {&owner_c}, {"a1:7", "b:7", "a2:7"}},
      {"UNKNOWN", {&owner_a, &owner_b}, {"a1:7", "b:7", "a2:7"}},
      {"N", {&owner_a, &owner_b}, {}},
  };
  for (const auto& c : cases) {
    qor::notification_center center;
    call_log log;
    center.add_observer("N", &owner_a, log.note("a1"));
    center.add_observer("N", &owner_b, log.note("b"));
    center.add_observer("N", &owner_a, log.note("a2"));
    center.add_observer("OTHER", &owner_c, log.note("c"));
    for (void* owner : c.removed_owners) center.remove_observer(c.name, owner);
    center.post("N", 7);
    EXPECT_EQ(log.calls, c.expected) << c.name << " " << c.removed_owners.size();
    // A name stays known once added, even with an empty list.
    EXPECT_TRUE(center.contains("N"));
    EXPECT_FALSE(center.contains("UNKNOWN"));
  }
}

TEST(NotificationCenter, CallbacksMayChangeObserversDuringThePost) {
  qor::notification_center center;
  call_log log;
  center.add_observer("N", &owner_a, [&](int value) {
    log.calls.push_back("a:" + std::to_string(value));
    // The window of b closes, and a new observer registers, while the post runs.
    center.remove_observer("N", &owner_b);
    center.add_observer("N", &owner_a, log.note("late"));
    center.post("FRESH", 0);
    center.add_observer("FRESH", &owner_a, log.note("fresh"));
  });
  center.add_observer("N", &owner_b, log.note("b"));

  center.post("N", 1);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"a:1"}));

  log.calls.clear();
  center.remove_observer("N", &owner_a);
  center.add_observer("N", &owner_b, [&](int) {
    // Removes itself while it is running.
    center.remove_observer("N", &owner_b);
    log.calls.push_back("self");
  });
  center.add_observer("N", &owner_a, log.note("after"));
  center.post("N", 2);
  center.post("N", 3);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"self", "after:2", "after:3"}));
}

// The managers register with the process-wide centre, so each test uses names of its own.
TEST(NotificationManager, DestroyedManagerIsNoLongerCalledOthersKeepTheirOrder) {
  call_log log;
  auto first = std::make_unique<qor::notification_manager>();
  auto second = std::make_unique<qor::notification_manager>();
  auto third = std::make_unique<qor::notification_manager>();
  first->add_observer("LANG_CHANGE_T1", log.note("first"));
  second->add_observer("LANG_CHANGE_T1", log.note("second"));
  second->add_observer("LANG_CHANGE_T1", log.note("second-again"));
  third->add_observer("LANG_CHANGE_T1", log.note("third"));

  second.reset();
  qor::notification_center::def().post("LANG_CHANGE_T1", -1);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"first:-1", "third:-1"}));

  first.reset();
  third.reset();
  EXPECT_EQ(qor::notification_center::def().observer_count("LANG_CHANGE_T1"), 0u);
}

TEST(NotificationManager, WindowClosedByAnotherWindowsCallbackIsNotCalled) {
  call_log log;
  auto closing = std::make_unique<qor::notification_manager>();
  qor::notification_manager closer;
  closer.add_observer("LANG_CHANGE_T2", [&](int) {
    log.calls.push_back("closer");
    closing.reset();
  });
  closing->add_observer("LANG_CHANGE_T2", log.note("closing"));

  qor::notification_center::def().post("LANG_CHANGE_T2", -1);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"closer"}));
  EXPECT_EQ(closing, nullptr);
}

}  // namespace
