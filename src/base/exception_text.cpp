/*
 * Turns the exception being handled into text for a person: a rethrow lets ordered catch clauses
 * sort it, and the messages of standard exceptions then pass a filter that drops those merely
 * naming a type.
 */
#include "base/exception_text.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <typeinfo>

namespace brackwell {

namespace {

constexpr std::string_view kUnexpected = "unexpected failure";

// The type's name as written in C++ ("std::bad_cast"); its mangled name when that fails.
std::string type_name(const std::type_info& type) {
  int status = 0;
  // The demangler returns a malloc'd buffer, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

bool names_a_type(std::string_view message, const std::type_info& type) {
  if (message.empty() || message.starts_with("std::")) return true;
  const std::string name = type_name(type);
  // The last part counts too: for a type "a::b::Oops" the message "Oops" says nothing more.
  const std::size_t colons = name.rfind("::");
  return message == name || message == type.name() ||
         (colons != std::string::npos && message == std::string_view(name).substr(colons + 2));
}

std::string message_of(const std::exception& error) {
  std::string_view message = error.what();
  if (message.starts_with("[json.exception.")) {
    const std::size_t end = message.find("] ");
    // A prefix without its closing "] " leaves an empty message, which names_a_type() also
    // rejects.
    message = end == std::string_view::npos ? std::string_view{} : message.substr(end + 2);
  }
  if (names_a_type(message, typeid(error))) return std::string(kUnexpected);
  return std::string(message);
}

}  // namespace

std::string current_exception_text() {
  try {
    // Rethrowing with no exception being handled calls std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::length_error&) {
    return "out of memory";
  } catch (const std::exception& error) {
    return message_of(error);
  } catch (...) {
    return std::string(kUnexpected);
  }
}

}  // namespace brackwell
