// The process entry of the desktop program: the shell's builder with the one command
// handler, the start-up context built on a thread of its own, then the window event loop.
//
// Exit codes: 0 when the last window has closed; 101 when start-up fails. The command
// line and the environment are not read.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "main/dispatch_command.hpp"
#include "shell/page_assets.hpp"
#include "shell/platform.hpp"
#include "shell/startup_context.hpp"

namespace {

using brackwell::Err;
using brackwell::Result;
using brackwell::StartupContext;

constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;  // 8,388,608

// A failed allocation ends the process at once with one line naming the size. Written
// without allocating, since the heap is what just failed.
[[noreturn]] void allocation_failed(std::size_t size) {
  char line[96];
  const int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
  if (n > 0) {
    const ssize_t written = ::write(
        STDERR_FILENO, line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1);
    (void)written;
  }
  std::abort();
}

void* allocate(std::size_t size) {
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (p == nullptr) allocation_failed(size);
  return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  if (size == 0) size = 1;
  std::size_t alignment = static_cast<std::size_t>(align);
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* p = nullptr;
  if (::posix_memalign(&p, alignment, size) != 0 || p == nullptr) allocation_failed(size);
  return p;
}

struct StartupJob {
  brackwell::EmbeddedAssets assets;
  std::string_view page_script;
  std::vector<std::string> commands;
  std::optional<Result<StartupContext, std::string>> result;
};

void* build_context_on_thread(void* data) {
  auto* job = static_cast<StartupJob*>(data);
  pthread_setname_np(pthread_self(), "app-context");
  try {
    job->result.emplace(brackwell::build_app_context(job->assets, job->page_script, job->commands));
  } catch (const std::exception& e) {
    job->result.emplace(Err{std::string(e.what())});
  }
  return nullptr;
}

int run_app() {
  brackwell::Builder builder;
  // Every program command that passed the shell's permission check goes to the dispatcher,
  // which answers it synchronously, on this (the event loop's) thread.
  builder.command_handler(brackwell::dispatch_command);

  StartupJob job{brackwell::EmbeddedAssets(brackwell::embedded::page_assets()),
                 brackwell::page_interface_script(), brackwell::command_names(), std::nullopt};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int rc = pthread_attr_setstacksize(&attributes, kStartupStackBytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attributes, build_context_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    std::fprintf(stderr, "failed to spawn the start-up thread with an 8 MiB stack: %s\n",
                 std::strerror(rc));
    return 101;
  }
  rc = pthread_join(thread, nullptr);
  if (rc != 0 || !job.result) {
    std::fprintf(stderr, "the start-up thread failed: %s\n", std::strerror(rc));
    return 101;
  }
  if (!job.result->ok()) {
    std::fprintf(stderr, "failed to create the application context: %s\n",
                 job.result->error().c_str());
    return 101;
  }

  Result<std::unique_ptr<brackwell::App>, std::string> app =
      std::move(builder).build(std::move(job.result->value()));
  if (!app) {
    std::fprintf(stderr, "error while running the application: %s\n", app.error().c_str());
    return 101;
  }
  return app.value()->run();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  return allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return allocate_aligned(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, align);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

int main() {
  // Beyond a file-size limit a write fails with EFBIG, which the command answers as a
  // message, instead of the signal ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  return run_app();
}
