#include "shell/web_watchdog.hpp"

#include <algorithm>

namespace brackwell {

WatchdogAction WebProcessWatchdog::tick(std::int64_t now_ms) {
  const bool stalled =
      ticked_ && now_ms - last_tick_ms_ > timing_.ping_interval_ms + timing_.answer_timeout_ms;
  ticked_ = true;
  last_tick_ms_ = now_ms;
  if (gone_) return restart(now_ms);
  if (!waiting_) {
    ++ping_id_;
    waiting_ = true;
    deadline_ms_ = std::max(now_ms + timing_.answer_timeout_ms, grace_until_ms_);
    return WatchdogAction::SendPing;
  }
  if (stalled) {
    deadline_ms_ = std::max(deadline_ms_, now_ms + timing_.answer_timeout_ms);
    return WatchdogAction::None;
  }
  if (now_ms < deadline_ms_) return WatchdogAction::None;
  return restart(now_ms);
}

void WebProcessWatchdog::answered(std::uint64_t id) {
  if (waiting_ && id == ping_id_) {
    waiting_ = false;
    if (!gone_) held_ = false;
  }
}

WatchdogAction WebProcessWatchdog::terminated(std::int64_t now_ms) {
  gone_ = true;
  return restart(now_ms);
}

bool WebProcessWatchdog::may_restart(std::int64_t now_ms) {
  while (!recent_restarts_.empty() &&
         now_ms - recent_restarts_.front() >= timing_.restart_window_ms) {
    recent_restarts_.pop_front();
  }
  return static_cast<int>(recent_restarts_.size()) < timing_.max_restarts;
}

// Past the budget nothing is done: the process that hangs (or is gone) is looked at again
// at the next tick, and replaced once the oldest restart has left the window.
WatchdogAction WebProcessWatchdog::restart(std::int64_t now_ms) {
  if (!may_restart(now_ms)) {
    held_ = true;
    return WatchdogAction::None;
  }
  held_ = false;
  recent_restarts_.push_back(now_ms);
  ++restarts_done_;
  gone_ = false;
  waiting_ = false;
  ++ping_id_;  // what the old process still answers counts for nothing
  grace_until_ms_ = now_ms + timing_.restart_grace_ms;
  return WatchdogAction::Restart;
}

}  // namespace brackwell
