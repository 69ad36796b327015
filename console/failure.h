#pragma once

#include <stdexcept>

namespace console {

// A console operation that cannot be carried out. Only the driver's failure
// ending catches it; nothing resumes the statement that raised it.
class RunTimeFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the user asked for on the command line cannot be done here: a usage
// error, found before the screen is touched.
class UsageFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user closed the window: the program ends through its normal close-down.
class CloseRequested : public std::exception {
 public:
  const char* what() const noexcept override { return "the window was closed"; }
};

}  // namespace console
