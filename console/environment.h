#pragma once

#include <cstdlib>
#include <string>

namespace console {

// An environment variable of this process; empty when it is not set.
inline std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Whether it is set to something (set to nothing counts as not set).
inline bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace console
