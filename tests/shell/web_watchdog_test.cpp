#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/web_watchdog.hpp"

namespace brackwell {
namespace {

using Action = WatchdogAction;

// Ticks every two seconds (the default interval) from `from` up to `to`, answering each
// round trip at once when `answer` holds; the actions other than a round trip, with their time.
std::vector<std::pair<std::int64_t, Action>> run(WebProcessWatchdog& dog, std::int64_t from,
                                                 std::int64_t to, bool answer) {
  std::vector<std::pair<std::int64_t, Action>> seen;
  for (std::int64_t now = from; now <= to; now += 2000) {
    const Action action = dog.tick(now);
    if (action == Action::SendPing) {
      if (answer) dog.answered(dog.ping_id());
    } else if (action != Action::None) {
      seen.emplace_back(now, action);
    }
  }
  return seen;
}

TEST(WebWatchdog, AnsweredRoundTripsNeverRestart) {
  WebProcessWatchdog dog;
  EXPECT_TRUE(run(dog, 0, 600000, true).empty());
  EXPECT_EQ(dog.restarts(), 0);
}

TEST(WebWatchdog, OneRoundTripAtATime) {
  WebProcessWatchdog dog;
  EXPECT_EQ(dog.tick(0), Action::SendPing);
  const std::uint64_t first = dog.ping_id();
  EXPECT_EQ(dog.tick(2000), Action::None);  // still waiting for the first
  EXPECT_EQ(dog.ping_id(), first);
  dog.answered(first);
  EXPECT_EQ(dog.tick(4000), Action::SendPing);
  EXPECT_NE(dog.ping_id(), first);
}

TEST(WebWatchdog, AnUnansweredRoundTripRestartsOnceOverdue) {
  WebProcessWatchdog dog;
  ASSERT_EQ(dog.tick(0), Action::SendPing);
  for (std::int64_t now = 2000; now <= 8000; now += 2000)
    EXPECT_EQ(dog.tick(now), Action::None) << now;
  EXPECT_EQ(dog.tick(10000), Action::Restart);  // 10 s passed
  EXPECT_EQ(dog.restarts(), 1);
}

// A page kept busy (a step of clips changed under keys on a loaded machine) answered late,
// up to 7.5 s, and was not hung: it is not replaced for that.
TEST(WebWatchdog, ABusyPageThatAnswersLateIsKept) {
  WebProcessWatchdog dog;
  ASSERT_EQ(dog.tick(0), Action::SendPing);
  for (std::int64_t now = 2000; now <= 8000; now += 2000)
    EXPECT_EQ(dog.tick(now), Action::None) << now;
  dog.answered(dog.ping_id());
  EXPECT_EQ(dog.tick(10000), Action::SendPing);
  EXPECT_EQ(dog.restarts(), 0);
}

TEST(WebWatchdog, AnAnswerToAnEarlierRoundTripCountsForNothing) {
  WebProcessWatchdog dog;
  ASSERT_EQ(dog.tick(0), Action::SendPing);
  const std::uint64_t old = dog.ping_id();
  ASSERT_EQ(dog.tick(10000), Action::Restart);
  // The next round trip goes to the new process; the old one's late answer does not settle it.
  ASSERT_EQ(dog.tick(12000), Action::SendPing);
  dog.answered(old);
  EXPECT_EQ(dog.tick(14000), Action::None);
  dog.answered(dog.ping_id());
  EXPECT_EQ(dog.tick(16000), Action::SendPing);
}

TEST(WebWatchdog, TheNewProcessHasTimeToStart) {
  WebProcessWatchdog dog;
  ASSERT_EQ(dog.tick(0), Action::SendPing);
  ASSERT_EQ(dog.tick(10000), Action::Restart);
  ASSERT_EQ(dog.tick(12000), Action::SendPing);
  // Overdue for an ordinary round trip at 22 s, but not before 15 s after the restart.
  EXPECT_EQ(dog.tick(22000), Action::None);
  EXPECT_EQ(dog.tick(24000), Action::None);
  EXPECT_EQ(dog.tick(26000), Action::Restart);
}

TEST(WebWatchdog, TheFirstProcessHasTimeToStart) {
  WebProcessWatchdog dog;
  dog.started(0);
  ASSERT_EQ(dog.tick(2000), Action::SendPing);
  for (std::int64_t now = 4000; now <= 14000; now += 2000)
    EXPECT_EQ(dog.tick(now), Action::None) << now;
  EXPECT_EQ(dog.tick(16000), Action::Restart);
}

TEST(WebWatchdog, AHeldEventLoopIsNotTheProcessesFault) {
  WebProcessWatchdog dog;
  ASSERT_EQ(dog.tick(0), Action::SendPing);
  // The loop did not run for 40 s (a long command): the answer may be waiting to be taken.
  EXPECT_EQ(dog.tick(40000), Action::None);
  dog.answered(dog.ping_id());
  EXPECT_EQ(dog.tick(42000), Action::SendPing);
  EXPECT_EQ(dog.restarts(), 0);
  // Still unanswered after a held loop: overdue once its time has passed again.
  EXPECT_EQ(dog.tick(90000), Action::None);
  EXPECT_EQ(dog.tick(92000), Action::None);
  EXPECT_EQ(dog.tick(98000), Action::None);
  EXPECT_EQ(dog.tick(100000), Action::Restart);
}

TEST(WebWatchdog, AnEndedProcessIsReplacedAtOnce) {
  WebProcessWatchdog dog;
  ASSERT_EQ(dog.tick(0), Action::SendPing);
  EXPECT_EQ(dog.terminated(1000), Action::Restart);
  EXPECT_EQ(dog.tick(2000), Action::SendPing);
  dog.answered(dog.ping_id());
  EXPECT_EQ(dog.tick(4000), Action::SendPing);
  EXPECT_EQ(dog.restarts(), 1);
}

TEST(WebWatchdog, RestartsAreLimitedPerMinute) {
  struct Case {
    std::string what;
    bool crashes;  // the process ends by itself, else it never answers
  };
  for (const Case& c : {Case{"hangs", false}, Case{"crashes", true}}) {
    SCOPED_TRACE(c.what);
    WebProcessWatchdog dog;
    std::vector<std::int64_t> restarts;
    for (std::int64_t now = 0; now < 180000; now += 2000) {
      Action action = Action::None;
      if (c.crashes && now % 10000 == 0) {
        action = dog.terminated(now);
      } else {
        action = dog.tick(now);
        if (action == Action::SendPing && c.crashes) dog.answered(dog.ping_id());
      }
      if (action == Action::Restart) restarts.push_back(now);
    }
    ASSERT_GE(restarts.size(), 4u);
    for (std::size_t i = 3; i < restarts.size(); ++i) {
      EXPECT_GE(restarts[i] - restarts[i - 3], 60000) << "restart " << i << " at " << restarts[i];
    }
    EXPECT_LE(restarts.size(), 9u);  // three in each of the three minutes
  }
}

TEST(WebWatchdog, AnEndedProcessPastTheLimitIsReplacedLater) {
  WebProcessWatchdog dog;
  for (std::int64_t now : {0, 1000, 2000}) ASSERT_EQ(dog.terminated(now), Action::Restart);
  EXPECT_FALSE(dog.restart_held());
  EXPECT_FALSE(dog.ended());
  EXPECT_EQ(dog.terminated(3000), Action::None);
  EXPECT_TRUE(dog.restart_held());
  EXPECT_TRUE(dog.ended());  // the held restart replaces an ended process, not a hung one
  EXPECT_EQ(dog.restart_allowed_at_ms(), 60000);  // when the first restart is a minute old
  EXPECT_EQ(dog.tick(4000), Action::None);        // still none at the next tick ...
  EXPECT_TRUE(dog.restart_held());
  EXPECT_EQ(dog.tick(59999), Action::None);
  EXPECT_EQ(dog.tick(60000), Action::Restart);  // ... until then, at once
  EXPECT_FALSE(dog.restart_held());
  EXPECT_FALSE(dog.ended());
  EXPECT_EQ(dog.restarts(), 4);
}

TEST(WebWatchdog, AHungProcessPastTheLimitThatAnswersAgainIsNoLongerHeld) {
  WebProcessWatchdog dog;
  for (std::int64_t now : {0, 1000, 2000}) ASSERT_EQ(dog.terminated(now), Action::Restart);
  ASSERT_EQ(dog.tick(20000), Action::SendPing);
  const std::uint64_t late = dog.ping_id();
  EXPECT_EQ(dog.tick(30000), Action::None);  // overdue, but past the limit
  EXPECT_TRUE(dog.restart_held());
  dog.answered(late);
  EXPECT_FALSE(dog.restart_held());
  EXPECT_EQ(dog.tick(32000), Action::SendPing);
}

}  // namespace
}  // namespace brackwell
