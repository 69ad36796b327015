#pragma once

#include <string>

// The four texts the driver writes once at start-up; the notice screen and the
// intro only read them.
struct SharedTexts {
  std::string TitleText;
  std::string VersionText;
  std::string DateText;
  std::string ContactText;
};
