// Watches a running program while it shows looping previews: a frozen web process, previews
// that stop moving, and the web process's threads and resident memory; optionally drives it
// with real key presses and clicks (XTest) as a player would.
//
//   brackwell-soak --pid PID --seconds S [--start "ACTION ..."] [--keys-ms MS --keys "ACTION ..."]
//                  [--enter X,Y] [--stall-limit S] [--settle S]
//
// PID is the program's process; its web process is looked up among its descendants on every
// check (a restarted one is found again, and counted). --start runs its actions once, 400 ms
// apart: an X keysym (Return, Next, Prior, Escape), "click:X,Y" or "wait:MS". --keys names
// such actions (keys and clicks), done in turn, one every --keys-ms. --enter clicks X,Y whenever
// the screen has held still for 3 s while the web process is not waiting on a lock (the landing
// screen's wizard button: a screen without a moving preview).
//
// Every 250 ms the screen is read, as cells of 100 x 100 pixels, each hashed. A freeze is the
// web process's main thread waiting in the kernel on a lock (futex) for more than 5 s while
// the screen does not change; a recovery is the screen changing again after a freeze. With
// --stall-limit, a cell that has changed on three checks (after the first --settle seconds,
// default 3) shows a playing preview; one such cell then unchanged for longer than the limit
// is a stopped preview. Prints one line:
//   seconds=S freezes=N recoveries=R first_freeze_s=T keys=K entries=E moving=P%
//   playing_cells=C stopped=N longest_still_s=L threads=FIRST/MAX/LAST
//   rss_mib=FIRST/MAX/LAST web_processes=W web=PID
// (moving: the share of checks whose screen differed from the one before; web: the last web
// process seen) and exits 0, or 1
// when the program ended before S seconds. When a web process is replaced, what its main
// thread did over its last 15 s goes to standard error: the time it was running and the time
// it waited in each kernel function, and how often the screen changed meanwhile (a page kept
// busy, one waiting on a lock, or one waiting for nothing).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCell = 100;

std::string read_small(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text, '\0');
  return text;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Parent and command name of every process now running.
struct ProcessInfo {
  int parent = 0;
  std::string name;
};

std::map<int, ProcessInfo> processes() {
  std::map<int, ProcessInfo> all;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return all;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::string stat = read_small("/proc/" + std::to_string(pid) + "/stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
      continue;
    ProcessInfo info;
    info.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    rest >> state >> info.parent;
    all[pid] = info;
  }
  closedir(proc);
  return all;
}

bool is_web_process_name(const std::string& name) { return name.rfind("WebKitWebProces", 0) == 0; }

// The web process among the descendants of `root`: its command name is cut to 15 bytes. A
// child it has forked bears its name until it runs another program, and is not it.
std::optional<int> web_process(int root) {
  const auto all = processes();
  for (const auto& [pid, info] : all) {
    if (!is_web_process_name(info.name)) continue;
    const auto parent = all.find(info.parent);
    if (parent != all.end() && is_web_process_name(parent->second.name)) continue;
    for (int up = info.parent; up > 1;) {
      if (up == root) return pid;
      const auto found = all.find(up);
      if (found == all.end()) break;
      up = found->second.parent;
    }
  }
  return std::nullopt;
}

// The main thread's scheduling state (R running, S sleeping, D waiting on the disk, ...) and
// the kernel function it waits in ("0" while it runs).
struct MainThreadLook {
  double at = 0;
  char state = '?';
  std::string wchan;
  bool screen_changed = false;

  bool in_lock_wait() const { return wchan.find("futex") != std::string::npos; }
};

MainThreadLook main_thread_look(int pid, double at, bool screen_changed) {
  MainThreadLook look{at, '?', read_small("/proc/" + std::to_string(pid) + "/wchan"),
                      screen_changed};
  const std::string stat = read_small("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close != std::string::npos && close + 2 < stat.size()) look.state = stat[close + 2];
  return look;
}

// What the looks say of a web process that has been replaced, on one line of standard error.
void report_replaced(int pid, double at, const std::deque<MainThreadLook>& looks) {
  if (looks.empty()) return;
  const double span = looks.back().at - looks.front().at;
  std::map<std::string, int> kinds;
  int changed = 0;
  for (const MainThreadLook& look : looks) {
    const bool running = look.state == 'R' || look.wchan.empty() || look.wchan == "0";
    ++kinds[running ? std::string("running") : look.state + std::string(" ") + look.wchan];
    if (look.screen_changed) ++changed;
  }
  std::string text;
  for (const auto& [kind, count] : kinds) {
    char part[96];
    std::snprintf(part, sizeof part, " %s %.2f s,", kind.c_str(), count * 0.25);
    text += part;
  }
  std::fprintf(stderr,
               "  web process %d replaced at %.1f s; its main thread over its last %.1f s:%s the "
               "screen changed on %d of %zu checks\n",
               pid, at, span, text.c_str(), changed, looks.size());
}

int thread_count(int pid) {
  DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

long resident_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The screen as cells of kCell x kCell pixels, each hashed (every second pixel, FNV-1a).
std::vector<std::uint64_t> cell_hashes(Display* display, int& columns) {
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  columns = attributes.width / kCell;
  const int rows = attributes.height / kCell;
  std::vector<std::uint64_t> cells(static_cast<std::size_t>(columns * rows),
                                   1469598103934665603ull);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(columns * kCell),
                            static_cast<unsigned>(rows * kCell), AllPlanes, ZPixmap);
  if (image == nullptr) return cells;
  for (int y = 0; y < rows * kCell; y += 2) {
    for (int x = 0; x < columns * kCell; x += 2) {
      std::uint64_t& hash = cells[static_cast<std::size_t>((y / kCell) * columns + x / kCell)];
      hash ^= XGetPixel(image, x, y);
      hash *= 1099511628211ull;
    }
  }
  XDestroyImage(image);
  return cells;
}

void click(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

void press(Display* display, const std::string& name) {
  const KeySym keysym = XStringToKeysym(name.c_str());
  const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
  if (code == 0) return;
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
}

// One action: a key, "click:X,Y" or "wait:MS"; then `pause_ms` of rest.
void act(Display* display, const std::string& action, int pause_ms) {
  if (action.rfind("click:", 0) == 0) {
    const auto at = split(action.substr(6), ',');
    if (at.size() == 2) click(display, std::atoi(at[0].c_str()), std::atoi(at[1].c_str()));
  } else if (action.rfind("wait:", 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(action.c_str() + 5)));
  } else {
    press(display, action);
  }
  if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
}

struct Options {
  int program = 0;
  double seconds = 0;
  std::vector<std::string> start;
  int keys_ms = 0;
  std::vector<std::string> keys;
  std::optional<std::pair<int, int>> enter;
  double stall_limit = 0;
  double settle = 3;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--pid") {
      options.program = std::atoi(value.c_str());
    } else if (name == "--seconds") {
      options.seconds = std::atof(value.c_str());
    } else if (name == "--start") {
      options.start = split(value, ' ');
    } else if (name == "--keys-ms") {
      options.keys_ms = std::atoi(value.c_str());
    } else if (name == "--keys") {
      options.keys = split(value, ' ');
    } else if (name == "--enter") {
      const auto at = split(value, ',');
      if (at.size() != 2) return std::nullopt;
      options.enter = {std::atoi(at[0].c_str()), std::atoi(at[1].c_str())};
    } else if (name == "--stall-limit") {
      options.stall_limit = std::atof(value.c_str());
    } else if (name == "--settle") {
      options.settle = std::atof(value.c_str());
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || options.program <= 0 || options.seconds <= 0) return std::nullopt;
  return options;
}

// The cells of the screen that show a playing preview, and how long each has held still.
class Cells {
 public:
  Cells(double settle, double limit) : settle_(settle), limit_(limit) {}

  void look(const std::vector<std::uint64_t>& hashes, double now) {
    if (hashes.size() != last_.size()) {
      last_ = hashes;
      changes_.assign(hashes.size(), 0);
      since_.assign(hashes.size(), now);
      stopped_.assign(hashes.size(), false);
      return;
    }
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      if (hashes[i] != last_[i]) {
        last_[i] = hashes[i];
        if (now >= settle_) ++changes_[i];
        since_[i] = now;
        stopped_[i] = false;
        continue;
      }
      if (changes_[i] < 3) continue;
      longest_ = std::max(longest_, now - since_[i]);
      if (limit_ > 0 && !stopped_[i] && now - since_[i] > limit_) {
        stopped_[i] = true;
        ++stops_;
        std::fprintf(stderr, "  preview stopped at %.1f s (cell %zu, still since %.1f s)\n", now, i,
                     since_[i]);
      }
    }
  }

  int playing() const {
    return static_cast<int>(
        std::count_if(changes_.begin(), changes_.end(), [](int changes) { return changes >= 3; }));
  }
  int stops() const { return stops_; }
  double longest() const { return longest_; }

 private:
  double settle_;
  double limit_;
  std::vector<std::uint64_t> last_;
  std::vector<int> changes_;
  std::vector<double> since_;
  std::vector<bool> stopped_;
  int stops_ = 0;
  double longest_ = 0;
};

// First, largest and last of a series of readings.
struct Series {
  long first = -1;
  long largest = -1;
  long last = -1;
  void add(long value) {
    if (value < 0) return;
    if (first < 0) first = value;
    largest = std::max(largest, value);
    last = value;
  }
};

struct Watch {
  Options options;
  Display* display = nullptr;
  Clock::time_point start = Clock::now();
  std::uint64_t last_screen = 0;
  Clock::time_point stuck_since;
  bool stuck = false;
  Clock::time_point still_since = Clock::now();
  long checks = 0;
  long moving = 0;
  long pressed = 0;
  int entries = 0;
  bool frozen = false;
  int freezes = 0;
  int recoveries = 0;
  double first_freeze = -1;
  Cells cells{3, 0};
  Series threads;
  Series rss_kib;
  std::set<int> web_processes;
  int last_web = 0;
  std::deque<MainThreadLook> main_thread;  // the last 15 s of last_web's main thread

  double elapsed() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
  void check();
  void judge_freeze(bool changed, const MainThreadLook* web, Clock::time_point now);
  void print(bool ended) const;
};

void Watch::check() {
  int columns = 0;
  const std::vector<std::uint64_t> hashes = cell_hashes(display, columns);
  std::uint64_t screen = 1469598103934665603ull;
  for (const std::uint64_t hash : hashes) screen = (screen ^ hash) * 1099511628211ull;
  const bool changed = screen != last_screen;
  last_screen = screen;
  ++checks;
  const auto now = Clock::now();
  if (changed) {
    ++moving;
    still_since = now;
  }
  cells.look(hashes, elapsed());
  const std::optional<int> web = web_process(options.program);
  std::optional<MainThreadLook> look;
  if (web) {
    if (last_web != 0 && *web != last_web) {
      report_replaced(last_web, elapsed(), main_thread);
      main_thread.clear();
    }
    web_processes.insert(*web);
    last_web = *web;
    look = main_thread_look(*web, elapsed(), changed);
    main_thread.push_back(*look);
    while (main_thread.back().at - main_thread.front().at > 15) main_thread.pop_front();
    threads.add(thread_count(*web));
    rss_kib.add(resident_kib(*web));
  }
  judge_freeze(changed, look ? &*look : nullptr, now);
}

// `web`: this check's look at the web process's main thread, or null when none was found.
void Watch::judge_freeze(bool changed, const MainThreadLook* web, Clock::time_point now) {
  const bool waiting = web != nullptr && web->in_lock_wait();
  if (changed) {
    stuck = false;
    if (frozen) {
      frozen = false;
      ++recoveries;
      std::fprintf(stderr, "  recovered at %.1f s\n", elapsed());
    }
  } else if (waiting && !frozen) {
    if (!stuck) {
      stuck = true;
      stuck_since = now;
    }
    if (now - stuck_since > std::chrono::seconds(5)) {
      frozen = true;
      ++freezes;
      if (first_freeze < 0) first_freeze = elapsed();
      std::fprintf(stderr, "  frozen at %.1f s (web process %d)\n", elapsed(), last_web);
    }
  } else if (!waiting) {
    stuck = false;
    if (!frozen && options.enter && now - still_since > std::chrono::seconds(3)) {
      click(display, options.enter->first, options.enter->second);
      ++entries;
      still_since = now;
    }
  }
}

void Watch::print(bool ended) const {
  std::printf(
      "seconds=%.0f freezes=%d recoveries=%d first_freeze_s=%.1f keys=%ld entries=%d "
      "moving=%.0f%% playing_cells=%d stopped=%d longest_still_s=%.1f threads=%ld/%ld/%ld "
      "rss_mib=%ld/%ld/%ld web_processes=%zu web=%d%s\n",
      elapsed(), freezes, recoveries, first_freeze, pressed, entries,
      checks > 0 ? 100.0 * static_cast<double>(moving) / static_cast<double>(checks) : 0.0,
      cells.playing(), cells.stops(), cells.longest(), threads.first, threads.largest, threads.last,
      rss_kib.first / 1024, rss_kib.largest / 1024, rss_kib.last / 1024, web_processes.size(),
      last_web, ended ? " ended=1" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: brackwell-soak --pid PID --seconds S [--start \"ACTION ...\"] "
                 "[--keys-ms MS --keys \"ACTION ...\"] [--enter X,Y] [--stall-limit S] "
                 "[--settle S]\n");
    return 2;
  }
  Watch watch;
  watch.options = *options;
  watch.cells = Cells(options->settle, options->stall_limit);
  watch.display = XOpenDisplay(nullptr);
  if (watch.display == nullptr) {
    std::fprintf(stderr, "brackwell-soak: cannot open the display\n");
    return 2;
  }
  for (const std::string& action : options->start) act(watch.display, action, 400);
  watch.start = Clock::now();
  watch.still_since = watch.start;
  auto next_check = watch.start;
  auto next_key = watch.start;
  std::size_t key_index = 0;
  const bool keys = options->keys_ms > 0 && !options->keys.empty();
  bool ended = false;
  while (watch.elapsed() < options->seconds) {
    if (kill(options->program, 0) != 0) {
      ended = true;
      break;
    }
    const auto now = Clock::now();
    if (keys && now >= next_key) {
      act(watch.display, options->keys[key_index++ % options->keys.size()], 0);
      ++watch.pressed;
      next_key += std::chrono::milliseconds(options->keys_ms);
      if (now - next_key > std::chrono::seconds(1)) next_key = Clock::now();  // behind: no burst
    }
    if (now >= next_check) {
      next_check += std::chrono::milliseconds(250);
      watch.check();
    }
    std::this_thread::sleep_until(keys ? std::min(next_check, next_key) : next_check);
  }
  XCloseDisplay(watch.display);
  watch.print(ended);
  return ended ? 1 : 0;
}
