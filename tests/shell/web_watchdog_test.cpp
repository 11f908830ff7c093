#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/web_watchdog.hpp"

namespace brackwell {
namespace {

using Action = WatchdogAction;

// Every test runs under the shell's timing and under one whose every field differs from it,
// so that a time the watchdog takes from anywhere but its timing fails. Both keep what the
// tests need: the grace after a restart outlasts an ordinary round trip, and restarts come
// more often than the budget allows.
std::vector<WatchdogTiming> timings() {
  return {WatchdogTiming{}, WatchdogTiming{.ping_interval_ms = 1000,
                                           .answer_timeout_ms = 4000,
                                           .restart_grace_ms = 7000,
                                           .max_restarts = 2,
                                           .restart_window_ms = 40000}};
}

std::string describe(const WatchdogTiming& t) {
  return "interval " + std::to_string(t.ping_interval_ms) + ", timeout " +
         std::to_string(t.answer_timeout_ms) + ", grace " + std::to_string(t.restart_grace_ms);
}

// Ticks every interval from `from` up to `to`, answering each round trip at once when
// `answer` holds; the actions other than a round trip, with their time.
std::vector<std::pair<std::int64_t, Action>> run(WebProcessWatchdog& dog, const WatchdogTiming& t,
                                                 std::int64_t from, std::int64_t to, bool answer) {
  std::vector<std::pair<std::int64_t, Action>> seen;
  for (std::int64_t now = from; now <= to; now += t.ping_interval_ms) {
    const Action action = dog.tick(now);
    if (action == Action::SendPing) {
      if (answer) dog.answered(dog.ping_id());
    } else if (action != Action::None) {
      seen.emplace_back(now, action);
    }
  }
  return seen;
}

// Ticks every interval from `from` while before `until`, none of which may act.
void expect_quiet(WebProcessWatchdog& dog, const WatchdogTiming& t, std::int64_t from,
                  std::int64_t until) {
  for (std::int64_t now = from; now < until; now += t.ping_interval_ms)
    EXPECT_EQ(dog.tick(now), Action::None) << now;
}

TEST(WebWatchdog, AnsweredRoundTripsNeverRestart) {
  for (const WatchdogTiming& t : timings()) {
    SCOPED_TRACE(describe(t));
    WebProcessWatchdog dog(t);
    EXPECT_TRUE(run(dog, t, 0, 10 * t.restart_window_ms, true).empty());
    EXPECT_EQ(dog.restarts(), 0);
  }
}

TEST(WebWatchdog, OneRoundTripAtATime) {
  for (const WatchdogTiming& t : timings()) {
    SCOPED_TRACE(describe(t));
    WebProcessWatchdog dog(t);
    EXPECT_EQ(dog.tick(0), Action::SendPing);
    const std::uint64_t first = dog.ping_id();
    EXPECT_EQ(dog.tick(t.ping_interval_ms), Action::None);  // still waiting for the first
    EXPECT_EQ(dog.ping_id(), first);
    dog.answered(first);
    EXPECT_EQ(dog.tick(2 * t.ping_interval_ms), Action::SendPing);
    EXPECT_NE(dog.ping_id(), first);
  }
}

TEST(WebWatchdog, AnUnansweredRoundTripRestartsOnceOverdue) {
  for (const WatchdogTiming& t : timings()) {
    SCOPED_TRACE(describe(t));
    WebProcessWatchdog dog(t);
    ASSERT_EQ(dog.tick(0), Action::SendPing);
    expect_quiet(dog, t, t.ping_interval_ms, t.answer_timeout_ms);
    EXPECT_EQ(dog.tick(t.answer_timeout_ms), Action::Restart);
    EXPECT_EQ(dog.restarts(), 1);
  }
}

// A page kept busy answers late and is not hung: it is not replaced for that.
TEST(WebWatchdog, ABusyPageThatAnswersLateIsKept) {
  for (const WatchdogTiming& t : timings()) {
    SCOPED_TRACE(describe(t));
    WebProcessWatchdog dog(t);
    ASSERT_EQ(dog.tick(0), Action::SendPing);
    expect_quiet(dog, t, t.ping_interval_ms, t.answer_timeout_ms);
    dog.answered(dog.ping_id());
    EXPECT_EQ(dog.tick(t.answer_timeout_ms), Action::SendPing);
    EXPECT_EQ(dog.restarts(), 0);
  }
}

TEST(WebWatchdog, AnAnswerToAnEarlierRoundTripCountsForNothing) {
  for (const WatchdogTiming& t : timings()) {
    SCOPED_TRACE(describe(t));
    WebProcessWatchdog dog(t);
    const std::int64_t interval = t.ping_interval_ms;
    ASSERT_EQ(dog.tick(0), Action::SendPing);
    const std::uint64_t old = dog.ping_id();
    const std::int64_t restart = t.answer_timeout_ms;
    ASSERT_EQ(dog.tick(restart), Action::Restart);
    // The next round trip goes to the new process; the old one's late answer does not settle
    // it.
    ASSERT_EQ(dog.tick(restart + interval), Action::SendPing);
    dog.answered(old);
    EXPECT_EQ(dog.tick(restart + 2 * interval), Action::None);
    dog.answered(dog.ping_id());
    EXPECT_EQ(dog.tick(restart + 3 * interval), Action::SendPing);
  }
}

TEST(WebWatchdog, TheNewProcessHasTimeToStart) {
  for (const WatchdogTiming& t : timings()) {
    SCOPED_TRACE(describe(t));
    ASSERT_GT(t.restart_grace_ms, t.ping_interval_ms + t.answer_timeout_ms);
    WebProcessWatchdog dog(t);
    ASSERT_EQ(dog.tick(0), Action::SendPing);
    const std::int64_t restart = t.answer_timeout_ms;
    ASSERT_EQ(dog.tick(restart), Action::Restart);
    ASSERT_EQ(dog.tick(restart + t.ping_interval_ms), Action::SendPing);
    // Overdue for an ordinary round trip an answer time after it was sent, but not before the
    // grace after the restart has passed.
    expect_quiet(dog, t, restart + 2 * t.ping_interval_ms, restart + t.restart_grace_ms);
    EXPECT_EQ(dog.tick(restart + t.restart_grace_ms), Action::Restart);
  }
}

TEST(WebWatchdog, TheFirstProcessHasTimeToStart) {
  for (const WatchdogTiming& t : timings()) {
    SCOPED_TRACE(describe(t));
    ASSERT_GT(t.restart_grace_ms, t.ping_interval_ms + t.answer_timeout_ms);
    WebProcessWatchdog dog(t);
    dog.started(0);
    ASSERT_EQ(dog.tick(t.ping_interval_ms), Action::SendPing);
    expect_quiet(dog, t, 2 * t.ping_interval_ms, t.restart_grace_ms);
    EXPECT_EQ(dog.tick(t.restart_grace_ms), Action::Restart);
  }
}

TEST(WebWatchdog, AHeldEventLoopIsNotTheProcessesFault) {
  for (const WatchdogTiming& t : timings()) {
    SCOPED_TRACE(describe(t));
    // A gap between two ticks of up to an interval and an answer's time is the page's own
    // delay; one just longer is the loop's.
    const std::int64_t held = t.ping_interval_ms + t.answer_timeout_ms + 1;
    {
      WebProcessWatchdog dog(t);
      ASSERT_EQ(dog.tick(0), Action::SendPing);
      EXPECT_EQ(dog.tick(held - 1), Action::Restart);
    }
    WebProcessWatchdog dog(t);
    ASSERT_EQ(dog.tick(0), Action::SendPing);
    // The loop did not run (a long command): the answer may be waiting to be taken.
    EXPECT_EQ(dog.tick(held), Action::None);
    dog.answered(dog.ping_id());
    const std::int64_t sent = held + t.ping_interval_ms;
    EXPECT_EQ(dog.tick(sent), Action::SendPing);
    EXPECT_EQ(dog.restarts(), 0);
    // Still unanswered after a held loop: overdue once its time has passed again.
    const std::int64_t resumed = sent + held;
    EXPECT_EQ(dog.tick(resumed), Action::None);
    expect_quiet(dog, t, resumed + t.ping_interval_ms, resumed + t.answer_timeout_ms);
    EXPECT_EQ(dog.tick(resumed + t.answer_timeout_ms), Action::Restart);
  }
}

TEST(WebWatchdog, AnEndedProcessIsReplacedAtOnce) {
  for (const WatchdogTiming& t : timings()) {
    SCOPED_TRACE(describe(t));
    WebProcessWatchdog dog(t);
    ASSERT_EQ(dog.tick(0), Action::SendPing);
    EXPECT_EQ(dog.terminated(t.ping_interval_ms / 2), Action::Restart);
    EXPECT_EQ(dog.tick(t.ping_interval_ms), Action::SendPing);
    dog.answered(dog.ping_id());
    EXPECT_EQ(dog.tick(2 * t.ping_interval_ms), Action::SendPing);
    EXPECT_EQ(dog.restarts(), 1);
  }
}

TEST(WebWatchdog, RestartsAreLimitedPerWindow) {
  struct Case {
    std::string what;
    bool crashes;  // the process ends by itself, else it never answers
  };
  for (const WatchdogTiming& t : timings()) {
    for (const Case& c : {Case{"hangs", false}, Case{"crashes", true}}) {
      SCOPED_TRACE(describe(t) + ", " + c.what);
      WebProcessWatchdog dog(t);
      // A crash twice as often as the budget allows.
      const std::int64_t crash_every_ticks = std::max<std::int64_t>(
          1, t.restart_window_ms / (2 * t.max_restarts) / t.ping_interval_ms);
      const std::int64_t windows = 3;
      std::vector<std::int64_t> restarts;
      bool held = false;
      for (std::int64_t tick = 0; tick * t.ping_interval_ms < windows * t.restart_window_ms;
           ++tick) {
        const std::int64_t now = tick * t.ping_interval_ms;
        Action action = Action::None;
        if (c.crashes && tick % crash_every_ticks == 0) {
          action = dog.terminated(now);
        } else {
          action = dog.tick(now);
          if (action == Action::SendPing && c.crashes) dog.answered(dog.ping_id());
        }
        if (action == Action::Restart) restarts.push_back(now);
        held = held || dog.restart_held();
      }
      EXPECT_TRUE(held);  // the budget was met, not just never reached
      const auto budget = static_cast<std::size_t>(t.max_restarts);
      ASSERT_GT(restarts.size(), budget);
      for (std::size_t i = budget; i < restarts.size(); ++i) {
        EXPECT_GE(restarts[i] - restarts[i - budget], t.restart_window_ms)
            << "restart " << i << " at " << restarts[i];
      }
      EXPECT_LE(restarts.size(),
                static_cast<std::size_t>(windows) * budget);  // the budget in each window
    }
  }
}

// Ends the process as many times as the budget allows, one interval apart from 0, each
// replaced at once; the time of the last.
std::int64_t spend_the_budget(WebProcessWatchdog& dog, const WatchdogTiming& t) {
  std::int64_t now = 0;
  for (int i = 0; i < t.max_restarts; ++i, now += t.ping_interval_ms)
    EXPECT_EQ(dog.terminated(now), Action::Restart) << now;
  return now - t.ping_interval_ms;
}

TEST(WebWatchdog, AnEndedProcessPastTheLimitIsReplacedLater) {
  for (const WatchdogTiming& t : timings()) {
    SCOPED_TRACE(describe(t));
    WebProcessWatchdog dog(t);
    const std::int64_t last = spend_the_budget(dog, t);
    EXPECT_FALSE(dog.restart_held());
    EXPECT_FALSE(dog.ended());
    EXPECT_EQ(dog.terminated(last + 1), Action::None);
    EXPECT_TRUE(dog.restart_held());
    EXPECT_TRUE(dog.ended());  // the held restart replaces an ended process, not a hung one
    // Allowed again when the first restart (at 0) has left the window.
    EXPECT_EQ(dog.restart_allowed_at_ms(), t.restart_window_ms);
    EXPECT_EQ(dog.tick(last + 2), Action::None);  // still none at the next tick ...
    EXPECT_TRUE(dog.restart_held());
    EXPECT_EQ(dog.tick(t.restart_window_ms - 1), Action::None);
    EXPECT_EQ(dog.tick(t.restart_window_ms), Action::Restart);  // ... until then, at once
    EXPECT_FALSE(dog.restart_held());
    EXPECT_FALSE(dog.ended());
    EXPECT_EQ(dog.restarts(), t.max_restarts + 1);
  }
}

TEST(WebWatchdog, AHungProcessPastTheLimitThatAnswersAgainIsNoLongerHeld) {
  for (const WatchdogTiming& t : timings()) {
    SCOPED_TRACE(describe(t));
    WebProcessWatchdog dog(t);
    const std::int64_t sent = spend_the_budget(dog, t) + t.restart_grace_ms;
    const std::int64_t overdue = sent + t.answer_timeout_ms;
    ASSERT_LT(overdue, t.restart_window_ms);  // the budget is still spent then
    ASSERT_EQ(dog.tick(sent), Action::SendPing);
    const std::uint64_t late = dog.ping_id();
    EXPECT_EQ(dog.tick(overdue), Action::None);  // overdue, but past the limit
    EXPECT_TRUE(dog.restart_held());
    dog.answered(late);
    EXPECT_FALSE(dog.restart_held());
    EXPECT_EQ(dog.tick(overdue + t.ping_interval_ms), Action::SendPing);
  }
}

}  // namespace
}  // namespace brackwell
