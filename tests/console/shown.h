#pragma once

#include "console/adapter.h"
#include "console/shown_picture.h"

namespace console {

// The picture the console would hand a device for the adapter's visible
// state, for tests that drive the terminal's parts directly. It stays valid
// until the next call, as the console's does until its next show.
inline const ShownPicture& Shown(const Adapter& adapter) {
  static PictureStage stage;
  return stage.Prepare(adapter);
}

}  // namespace console
