#include "tests/fuzz/terminal_input_properties.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace console {
namespace {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fuzzer's seeds hold its properties too; a crash the fuzzer found and
// that was fixed goes into the corpus and stays checked here.
TEST(InputDecoderProperties, HoldOnTheFuzzerSeedCorpus) {
  const std::filesystem::path corpus = std::filesystem::path(VELMORANDISTREL_SOURCE_DIR) / "tests/fuzz/corpus";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::vector<std::uint8_t> bytes = ReadFile(entry.path());
    EXPECT_EQ(input_properties::CheckAll(bytes.data(), bytes.size()), "") << entry.path().filename();
    ++seeds;
  }
  EXPECT_GT(seeds, 0) << "no seeds in " << corpus;
}

// Random bytes drawn mostly from what sequences are made of, so that they
// open, break off and nest sequences far more often than uniform bytes would.
TEST(InputDecoderProperties, HoldOnRandomBytes) {
  static constexpr std::uint8_t kSequenceBytes[] = {0x1B, '[',  'O',  ']',  'P',  '_',  '^',  'X',  '?',  '>',  '<',
                                                    ';',  ':',  '$',  '~',  '^',  '@',  '0',  '1',  '2',  '5',  '9',
                                                    'A',  'R',  'c',  'y',  'u',  't',  'q',  0x07, 0x18, 0x1A, '\\',
                                                    0x00, 0x7F, 0xC3, 0xA9, 0xE2, 0x96, 0xF0, 0x9F, 0x80, 0xFF};
  std::mt19937 random(20240531);
  std::uniform_int_distribution<int> length(0, 96);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kSequenceBytes) - 1);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::vector<std::uint8_t> bytes;
  for (int input = 0; input < 3000; ++input) {
    bytes.resize(static_cast<std::size_t>(length(random)));
    for (std::uint8_t& byte : bytes) {
      byte = random() % 4 == 0 ? static_cast<std::uint8_t>(any_byte(random)) : kSequenceBytes[pick(random)];
    }
    const std::string problem = input_properties::CheckAll(bytes.data(), bytes.size());
    ASSERT_EQ(problem, "") << "input " << input << ": " << testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace console
