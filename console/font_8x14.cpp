// Placeholder until the generated table lands.
#include "console/font.h"

namespace console {
const std::array<Glyph, 256> kPcFont8x14{};
}  // namespace console
