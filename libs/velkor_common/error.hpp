// Base error types shared by every velkor library.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace velkor {

// Bad input or an impossible computation. Every library derives exactly one
// error type from this (HacError, VarError, ...); the Python frame turns any
// Error into ValueError carrying what() unchanged.
class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A broken internal invariant: a bug, never bad input. The Python frame turns
// it into the module's panic exception (a BaseException subclass).
class InternalError : public std::logic_error {
 public:
  explicit InternalError(const std::string& message) : std::logic_error(message) {}
};

// Throws InternalError when an invariant does not hold.
inline void check_invariant(bool ok, const char* what) {
  if (!ok) throw InternalError(what);
}

}  // namespace velkor
