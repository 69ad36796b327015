#pragma once

namespace console {

// How a terminal shows the graphics screen: Automatic picks what the terminal
// was found to show best; the others insist (--graphics=...).
enum class GraphicsChoice { Automatic, Kitty, Sixel, Braille, Blocks, Ascii };

}  // namespace console
