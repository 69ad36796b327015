#pragma once

#include <memory>

#include "console/device.h"

namespace console {

// The web page's device, for the WebAssembly build: the picture on the page's
// canvas, fitted to the largest 4:3 area of the page, keys from the page's
// keyboard events, the clock of the browser, the speaker through Web Audio. Waiting
// hands control back to the browser until a key or the deadline (Asyncify), so
// a page that waits costs nothing. Open throws RunTimeFailure when the page
// has no canvas to draw on.
std::unique_ptr<Device> MakeWebDevice();

}  // namespace console
