/*
 * Finds files in the source tree and compares screen dumps with golden files kept there, or
 * rewrites those when the environment asks for it.
 */
#include "tests/test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string SourcePath(const std::string& relative_path) {
  return std::string(VELMORANDISTREL_SOURCE_DIR) + "/" + relative_path;
}

std::string ReadSourceFile(const std::string& relative_path) {
  // Binary mode keeps line endings as stored, so the comparison is byte for byte.
  std::ifstream file(SourcePath(relative_path), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool UpdatingGoldenFiles() {
  // getenv gives null when the variable is unset, so that is tested first; a value other than "1"
  // leaves updating off.
  const char* value = std::getenv("VELMORANDISTREL_UPDATE_GOLDEN");
  return value != nullptr && std::string(value) == "1";
}

::testing::AssertionResult MatchesGolden(const std::string& name, const std::string& dump) {
  const std::string relative = "tests/golden/" + name;
  if (UpdatingGoldenFiles()) {
    // The temporary stream closes at the end of this statement, before success is reported.
    std::ofstream(SourcePath(relative), std::ios::binary) << dump;
    return ::testing::AssertionSuccess() << "rewrote " << relative;
  }
  const std::string golden = ReadSourceFile(relative);
  // A missing golden file reads as empty and so fails against any dump that has text.
  if (golden == dump) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs from " << relative
                                       << " (VELMORANDISTREL_UPDATE_GOLDEN=1 rewrites it)\n"
                                       << "--- expected\n"
                                       << golden << "--- actual\n"
                                       << dump;
}
