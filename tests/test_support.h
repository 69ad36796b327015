#pragma once

#include <string>

// Reads a file of the source tree (path relative to its top); empty when missing.
std::string ReadSourceFile(const std::string& relative_path);
// Where a golden file lives, and whether tests should rewrite golden files
// (VELMORANDISTREL_UPDATE_GOLDEN=1) instead of comparing against them.
std::string SourcePath(const std::string& relative_path);
bool UpdatingGoldenFiles();
