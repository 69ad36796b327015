#pragma once

#include <gtest/gtest.h>

#include <string>

// Reads a file of the source tree (path relative to its top); empty when missing.
std::string ReadSourceFile(const std::string& relative_path);
// Where a golden file lives, and whether tests should rewrite golden files
// (VELMORANDISTREL_UPDATE_GOLDEN=1) instead of comparing against them.
std::string SourcePath(const std::string& relative_path);
bool UpdatingGoldenFiles();

// Compares a screen dump with the golden file tests/golden/<name>; on a
// difference the failure shows both screens. With golden updating on, writes
// the file instead.
::testing::AssertionResult MatchesGolden(const std::string& name, const std::string& dump);
