// brackwell-bench-startup [--settle MS] [--timeout S] PROGRAM [ARGS...]
//
// Starts PROGRAM (in the working folder, in a process group of its own) and waits for the
// X server to report a MapNotify of a top-level, non-override-redirect window whose
// _NET_WM_PID is the program's: the moment its window is shown. Nothing in the program is
// changed or asked. After MS milliseconds more (default 1000) it measures the memory of the
// program and all its descendants (WebKit's web and network processes), ends them, and
// prints one line:
//   shown_ms=<ms from fork to the map> pss_kib=<sum> resident_kib=<sum> processes=<count>
// pss_kib is the sum of their proportional set sizes (/proc/<pid>/smaps_rollup), which falls
// when other programs map the same libraries. resident_kib counts every physical page that
// any of them has resident once (/proc/<pid>/pagemap): their PSS as if nothing else shared
// their pages, whatever else runs. Reading page frame numbers needs root (CAP_SYS_ADMIN);
// without it resident_kib is printed as -1.
// Exit code 1 when the window is not shown within S seconds (default 30) or the program ends.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows come and go meanwhile

long window_pid(Display* display, Window window, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32 && count == 1)
      pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

bool is_ours(Display* display, Window window, Atom pid_atom, pid_t child) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  if (attributes.override_redirect || attributes.map_state != IsViewable) return false;
  return window_pid(display, window, pid_atom) == child;
}

// Every process whose parent chain reaches `root`, `root` included.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      char* end = nullptr;
      long pid = std::strtol(entry->d_name, &end, 10);
      if (*end != '\0' || pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      std::size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 1));
      std::string state;
      long ppid = 0;
      rest >> state >> ppid;
      parent[static_cast<pid_t>(pid)] = static_cast<pid_t>(ppid);
    }
    closedir(proc);
  }
  std::vector<pid_t> tree;
  for (const auto& [pid, ppid] : parent) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        tree.push_back(pid);
        break;
      }
    }
  }
  return tree;
}

long pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.rfind("Pss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  return 0;
}

// The physical pages resident in `pid`, appended to `frames`; false when the page frame
// numbers are hidden (not root) or the process is gone.
bool resident_frames(pid_t pid, std::vector<std::uint64_t>& frames) {
  const std::string base = "/proc/" + std::to_string(pid);
  const int pagemap = open((base + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return false;
  const long page = sysconf(_SC_PAGESIZE);
  std::ifstream smaps(base + "/smaps");
  std::string line;
  unsigned long long start = 0, end = 0;
  bool hidden = false;
  std::vector<std::uint64_t> entries;
  while (std::getline(smaps, line)) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 &&
        line.find(':') > line.find('-')) {
      start = from, end = to;
      continue;
    }
    long rss = 0;
    // Only mappings with resident pages are read: WebKit reserves tens of GiB it never touches.
    if (std::sscanf(line.c_str(), "Rss: %ld kB", &rss) != 1 || rss == 0 || end <= start) continue;
    entries.resize((end - start) / page);
    const ssize_t bytes = pread(pagemap, entries.data(), entries.size() * sizeof(std::uint64_t),
                                static_cast<off_t>(start / page * sizeof(std::uint64_t)));
    for (ssize_t i = 0; i < bytes / static_cast<ssize_t>(sizeof(std::uint64_t)); ++i) {
      const std::uint64_t entry = entries[i];
      if (!(entry >> 63 & 1)) continue;  // not present
      const std::uint64_t frame = entry & ((std::uint64_t{1} << 55) - 1);
      if (frame == 0) hidden = true;
      frames.push_back(frame);
    }
  }
  close(pagemap);
  return !hidden;
}

void end_processes(pid_t child, const std::vector<pid_t>& tree) {
  kill(-child, SIGTERM);
  for (pid_t pid : tree) kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) return;
    usleep(100000);
  }
  kill(-child, SIGKILL);
  for (pid_t pid : tree) kill(pid, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int settle_ms = 1000;
  int timeout_s = 30;
  int first = 1;
  while (first + 1 < argc && argv[first][0] == '-' && argv[first][1] == '-') {
    if (std::strcmp(argv[first], "--settle") == 0) settle_ms = std::atoi(argv[first + 1]);
    else if (std::strcmp(argv[first], "--timeout") == 0) timeout_s = std::atoi(argv[first + 1]);
    else break;
    first += 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [--settle MS] [--timeout S] PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "startup: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_x_errors);
  const Window root = DefaultRootWindow(display);
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  // New top-level windows show up here; each is then watched for its own map.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double start = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[first], argv + first);
    std::perror("startup: exec");
    _exit(127);
  }
  setpgid(child, child);

  double shown = -1;
  std::set<Window> watched;
  while (shown < 0) {
    while (XPending(display) > 0 && shown < 0) {
      XEvent event;
      XNextEvent(display, &event);
      Window candidate = None;
      if (event.type == CreateNotify) {
        const Window window = event.xcreatewindow.window;
        if (watched.insert(window).second)
          XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
        candidate = window;  // it may have been mapped before the selection took effect
      } else if (event.type == MapNotify) {
        candidate = event.xmap.window;
      } else if (event.type == PropertyNotify) {
        candidate = event.xproperty.window;  // _NET_WM_PID set after the map
      }
      if (candidate == None) continue;
      if (is_ours(display, candidate, pid_atom, child)) {
        shown = now_ms();
      } else if (event.type == MapNotify) {
        // A window manager's frame: the program's window is inside it.
        Window root_return = None, parent_return = None, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, candidate, &root_return, &parent_return, &children, &count)) {
          for (unsigned int i = 0; i < count && shown < 0; ++i)
            if (is_ours(display, children[i], pid_atom, child)) shown = now_ms();
          if (children != nullptr) XFree(children);
        }
      }
    }
    if (shown >= 0) break;
    if (waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "startup: %s ended before showing a window\n", argv[first]);
      return 1;
    }
    if (now_ms() - start > timeout_s * 1000.0) {
      std::fprintf(stderr, "startup: no window of %s shown within %d s\n", argv[first], timeout_s);
      end_processes(child, process_tree(child));
      return 1;
    }
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 20);
  }

  usleep(static_cast<useconds_t>(settle_ms) * 1000);
  const std::vector<pid_t> tree = process_tree(child);
  long total = 0;
  std::vector<std::uint64_t> frames;
  bool frames_known = true;
  for (pid_t pid : tree) {
    total += pss_kib(pid);
    frames_known = resident_frames(pid, frames) && frames_known;
  }
  std::sort(frames.begin(), frames.end());
  const long resident =
      frames_known ? static_cast<long>(std::unique(frames.begin(), frames.end()) - frames.begin()) *
                         (sysconf(_SC_PAGESIZE) / 1024)
                   : -1;
  std::printf("shown_ms=%.1f pss_kib=%ld resident_kib=%ld processes=%zu\n", shown - start, total,
              resident, tree.size());
  std::fflush(stdout);
  end_processes(child, tree);
  XCloseDisplay(display);
  return 0;
}
