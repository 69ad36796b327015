#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

namespace console {

// Sorts words that come nearly in order (a frame's few, made in reading
// order): by insertion while there are at most `few`, as it then has little
// to move; by std::sort beyond, where words far out of place would make
// insertion cost the square of their count.
template <typename Word>
void SortNearlyOrdered(std::span<Word> words, std::size_t few) {
  if (words.size() > few) {
    std::sort(words.begin(), words.end());
    return;
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    const Word word = words[i];
    std::size_t to = i;
    for (; to > 0 && words[to - 1] > word; --to) words[to] = words[to - 1];
    words[to] = word;
  }
}

}  // namespace console
