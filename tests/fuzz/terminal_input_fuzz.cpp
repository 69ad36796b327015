// libFuzzer target for the terminal input decoder: any bytes on standard
// input, and replies of the terminal's own built from them. A broken property
// aborts, which libFuzzer reports as a crash with the input that caused it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/terminal_input_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = console::input_properties::CheckAll(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "terminal input property broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
