// Watches a running program for a frozen web process while it shows looping previews, and
// optionally drives it with real key presses (XTest) as a player would.
//
//   brackwell-soak PID SECONDS X Y KEYS_MS [KEY...]
//
// PID is the program's process; its web process is looked up among its descendants on
// every check (a restarted one is found again). KEYS_MS 0 presses nothing; otherwise the
// KEY names (X keysyms, e.g. Return Next Escape) are pressed in turn, one every KEYS_MS.
// Every 250 ms the middle of the screen is read and hashed. A freeze is the web process's main
// thread waiting in the kernel on a lock (futex) for more than 5 s while the screen does
// not change; a recovery is the screen changing again after a freeze. A screen that holds
// still for 3 s while the web process is not waiting on a lock shows no preview (the keys
// went back to the landing screen): the mouse then clicks X, Y (the wizard's button) once
// and the count of such entries goes up. Prints one line:
//   seconds=S freezes=N recoveries=R first_freeze_s=T keys=K entries=E moving=P%
// (moving: the share of checks whose screen differed from the one before) and exits 0, or
// 1 when the program ended before SECONDS.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string read_small(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text, '\0');
  return text;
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

// The web process among the descendants of `root`: its command name is cut to 15 bytes.
std::optional<int> web_process(int root) {
  const auto all = processes();
  for (const auto& [pid, info] : all) {
    if (info.name.rfind("WebKitWebProces", 0) != 0) continue;
    for (int up = info.parent; up > 1;) {
      if (up == root) return pid;
      const auto found = all.find(up);
      if (found == all.end()) break;
      up = found->second.parent;
    }
  }
  return std::nullopt;
}

bool main_thread_in_lock_wait(int pid) {
  const std::string wchan = read_small("/proc/" + std::to_string(pid) + "/wchan");
  return wchan.find("futex") != std::string::npos;
}

// A hash of the middle of the screen, where the cards are (every fourth pixel).
std::uint64_t screen_hash(Display* display) {
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  const int width = attributes.width / 2;
  const int height = attributes.height / 2;
  XImage* image =
      XGetImage(display, root, width / 2, height / 2, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (int y = 0; y < height; y += 2) {
    for (int x = 0; x < width; x += 2) {
      hash ^= XGetPixel(image, x, y);
      hash *= 1099511628211ull;
    }
  }
  XDestroyImage(image);
  return hash;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: brackwell-soak PID SECONDS X Y KEYS_MS [KEY...]\n");
    return 2;
  }
  const int program = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  const int enter_x = std::atoi(argv[3]);
  const int enter_y = std::atoi(argv[4]);
  const int keys_ms = std::atoi(argv[5]);
  const std::vector<std::string> keys(argv + 6, argv + argc);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "brackwell-soak: cannot open the display\n");
    return 2;
  }

  const auto start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  auto next_check = start;
  auto next_key = start;
  std::size_t key_index = 0;
  long pressed = 0;
  std::uint64_t last_hash = 0;
  Clock::time_point stuck_since;
  bool stuck = false;
  auto still_since = start;
  long checks = 0;
  long moving = 0;
  int entries = 0;
  bool frozen = false;
  int freezes = 0;
  int recoveries = 0;
  double first_freeze = -1;
  bool ended = false;

  while (elapsed() < seconds) {
    if (kill(program, 0) != 0) {
      ended = true;
      break;
    }
    const auto now = Clock::now();
    if (keys_ms > 0 && !keys.empty() && now >= next_key) {
      press(display, keys[key_index++ % keys.size()]);
      ++pressed;
      next_key += std::chrono::milliseconds(keys_ms);
      if (now - next_key > std::chrono::seconds(1)) next_key = now;  // behind: no burst
    }
    if (now >= next_check) {
      next_check += std::chrono::milliseconds(250);
      const std::uint64_t hash = screen_hash(display);
      const bool changed = hash != last_hash;
      last_hash = hash;
      ++checks;
      if (changed) {
        ++moving;
        still_since = now;
      }
      const std::optional<int> web = web_process(program);
      const bool waiting = web && main_thread_in_lock_wait(*web);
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
          std::fprintf(stderr, "  frozen at %.1f s (web process %d)\n", elapsed(), *web);
        }
      } else if (!waiting) {
        stuck = false;
        if (!frozen && now - still_since > std::chrono::seconds(3)) {
          click(display, enter_x, enter_y);
          ++entries;
          still_since = now;
        }
      }
    }
    const auto wake = keys_ms > 0 && !keys.empty() ? std::min(next_check, next_key) : next_check;
    std::this_thread::sleep_until(wake);
  }
  XCloseDisplay(display);
  std::printf(
      "seconds=%.0f freezes=%d recoveries=%d first_freeze_s=%.1f keys=%ld entries=%d "
      "moving=%.0f%%%s\n",
      elapsed(), freezes, recoveries, first_freeze, pressed, entries,
      checks > 0 ? 100.0 * static_cast<double>(moving) / static_cast<double>(checks) : 0.0,
      ended ? " ended=1" : "");
  return ended ? 1 : 0;
}
