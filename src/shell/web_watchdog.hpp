// The watch over a window's web process, without any platform: the shell sends the page a
// trivial round trip every few seconds, and a web process that leaves one unanswered for
// too long, or that ends by itself, is replaced (the shell ends it and loads the page
// again). Times are milliseconds of a monotonic clock.
#pragma once

#include <cstdint>
#include <deque>

namespace brackwell {

struct WatchdogTiming {
  std::int64_t ping_interval_ms = 2000;  // how often the shell asks (its tick)
  // How long an answer may take. A page kept busy (a step of clips changed under fast keys
  // on a loaded machine) answers late without being hung, and replacing it then loses more
  // than waiting; a hang (a deadlock) does not end by itself however long it is given. The
  // answer times behind this choice are in bench/README.md (Soak).
  std::int64_t answer_timeout_ms = 10000;
  // How long the first answer after a restart may take: the new web process has to start
  // and load the page first.
  std::int64_t restart_grace_ms = 15000;
  int max_restarts = 3;                    // restarts allowed within ...
  std::int64_t restart_window_ms = 60000;  // ... this much time
};

enum class WatchdogAction {
  None,
  SendPing,  // send a round trip tagged ping_id()
  Restart,   // end the web process (if it still runs) and load the page again
};

class WebProcessWatchdog {
 public:
  explicit WebProcessWatchdog(WatchdogTiming timing = {}) : timing_(timing) {}

  // The page starts loading in a new web process: its first answer may take as long as one
  // after a restart.
  void started(std::int64_t now_ms) { grace_until_ms_ = now_ms + timing_.restart_grace_ms; }

  // Called every ping_interval_ms from the window's event loop. A gap far longer than the
  // interval means the loop itself was held (a long command): an answer could not have been
  // taken meanwhile, so the round trip waiting then gets its full time again from now.
  WatchdogAction tick(std::int64_t now_ms);

  // The tag of the round trip to send (after send_ping) or awaited; 0 before the first.
  std::uint64_t ping_id() const { return ping_id_; }

  // The page answered the round trip `id` (an answer to an earlier one, or one that the
  // ended process's round trips fail with, counts for nothing).
  void answered(std::uint64_t id);

  // The web process ended without being asked to (it crashed or was killed).
  WatchdogAction terminated(std::int64_t now_ms);

  // The process ended by itself and has not been replaced yet (its restart is held).
  bool ended() const { return gone_; }

  // Restarts done, in all.
  int restarts() const { return restarts_done_; }

  // A restart is due (the process ended, or its round trip is overdue) but the budget is
  // spent: the window shows a dead page until restart_allowed_at_ms(), when a tick (or the
  // next call of terminated) restarts it.
  bool restart_held() const { return held_; }
  std::int64_t restart_allowed_at_ms() const {
    return recent_restarts_.empty() ? 0 : recent_restarts_.front() + timing_.restart_window_ms;
  }

 private:
  bool may_restart(std::int64_t now_ms);
  WatchdogAction restart(std::int64_t now_ms);

  WatchdogTiming timing_;
  std::uint64_t ping_id_ = 0;
  bool waiting_ = false;          // a round trip is out, unanswered
  std::int64_t deadline_ms_ = 0;  // when the one out is overdue
  bool ticked_ = false;
  std::int64_t last_tick_ms_ = 0;
  std::int64_t grace_until_ms_ = 0;  // after a restart: no round trip is overdue before this
  bool gone_ = false;                // the process ended and was not yet replaced
  bool held_ = false;                // a restart is due but past the budget
  std::deque<std::int64_t> recent_restarts_;
  int restarts_done_ = 0;
};

}  // namespace brackwell
