// A failed allocation inside a command reaches the page as "out of memory", never as the
// name of an exception's type. This program replaces the global operator new so that, while
// a test asks for it, every allocation of at least some size fails as it would when memory
// runs out; otherwise it allocates as usual.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "main/dispatch_command.hpp"
#include "support/test_support.hpp"

namespace {

// Allocations of this many bytes or more fail while it is not 0.
std::atomic<std::size_t> fail_from{0};

}  // namespace

void* operator new(std::size_t size) {
  const std::size_t from = fail_from.load();
  if (from != 0 && size >= from) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace brackwell::test {
namespace {

// Allocations of `bytes` or more fail while it lives.
class FailingAllocations {
 public:
  explicit FailingAllocations(std::size_t bytes) { fail_from = bytes; }
  ~FailingAllocations() { fail_from = 0; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

// The working folder for a while: the commands find the installation from it.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~InFolder() { fs::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path before_;
};

// The TOML library's array of 400,000 elements grows past 2.5 MiB in one allocation while
// reading the file takes less than 1 MiB at a time.
TEST(OutOfMemory, AFailedAllocationWhileReadingTheWizardIsOutOfMemory) {
  TempDir dir;
  const fs::path root = dir / "game";
  fs::copy(source_path("examples"), root, fs::copy_options::recursive);
  std::string toml = "a = [0";
  for (int i = 0; i < 400'000; ++i) toml += ",0";
  write_file(root / "thornbury" / "wizard.toml", toml + "]\n");

  InFolder in(root);
  const json::Node arguments = json::parse_tree("{}").value();
  std::optional<CommandAnswer> answer;
  {
    FailingAllocations failing(std::size_t{5} << 19);
    answer = dispatch_command({"load_wizard", arguments});
  }
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok());
  EXPECT_EQ(answer->json, R"({"errors":["load_wizard: out of memory"]})");
}

}  // namespace
}  // namespace brackwell::test
