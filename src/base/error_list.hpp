// ErrorList: a failure that carries every message that arose, in order.
#pragma once

#include <string>
#include <vector>

namespace brackwell {

struct ErrorList {
  std::vector<std::string> errors;  // at least one message when produced as a failure
};

}  // namespace brackwell
