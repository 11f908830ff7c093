// The text for a person of an exception that ends a piece of work.
#pragma once

#include <string>

namespace brackwell {

// The text of the exception being handled; called inside a catch block. "out of memory" for
// a failed allocation (std::bad_alloc, or std::length_error: a size past what can be
// allocated); the exception's own message for any other standard exception, without the
// JSON library's "[json.exception.…] " prefix, unless that message is only a name of the
// library's (its type's name, or one beginning "std::"); else "unexpected failure".
std::string current_exception_text();

}  // namespace brackwell
