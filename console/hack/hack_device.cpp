#include "console/hack/hack_device.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "console/display_probe.h"
#include "console/failure.h"
#include "console/hack/hack_window.h"
#include "console/picture.h"
#include "console/system_clock.h"

namespace console {

namespace {

// Set from Xlib's error handler; one device a process.
volatile std::sig_atomic_t window_gone = 0;

// Xlib's own handlers print and exit; a hack says nothing. A request that
// finds the window gone means the daemon took it away: the run ends. A
// shared-memory request that fails hands the drawing back to the socket.
int OnXError(Display*, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    window_gone = 1;
  } else {
    NoteSharedMemoryError(*error);
  }
  return 0;
}

// The display itself went away: nothing is left to draw on or to give back.
int OnConnectionLost(Display*) { _exit(0); }

// How long the display has to answer the connection, and then Xlib's first requests.
constexpr int kDisplayAnswerSeconds = 2;

// Xlib waits on its display without a time limit, and prints what a server
// that is not X sends: the probe asks first, with a deadline, and says in one
// line what went wrong. A name the probe cannot read, or a display it cannot
// reach, is left to Xlib, which may know more ways to it.
void CheckDisplayAnswers(const std::string& name, const std::string& authority_file) {
  if (name.empty()) return;
  const XDisplayProbe probe = ProbeXDisplay(name, authority_file, kDisplayAnswerSeconds);
  if (probe.outcome == XDisplayProbe::Outcome::Silent || probe.outcome == XDisplayProbe::Outcome::Refused) {
    throw RunTimeFailure("the X display " + name + " " + probe.reason);
  }
}

}  // namespace

void HackDevice::Open() {
  if (display_ != nullptr) return;  // the factory opens it early to see that it starts
  stop_signals_.Take();
  try {
    CheckDisplayAnswers(display_name_, authority_file_);
    // A display that answered the probe may still stop before Xlib is through with it.
    const DisplayDeadline deadline(kDisplayAnswerSeconds, "velmorandistrel: the X display " + display_name_ +
                                                              " did not answer within " +
                                                              std::to_string(kDisplayAnswerSeconds) + " seconds\n");
    OpenWindow();
  } catch (...) {
    Close();
    throw;
  }
}

void HackDevice::OpenWindow() {
  display_ = display_name_.empty() ? nullptr : XOpenDisplay(display_name_.c_str());
  if (display_ == nullptr) {
    throw RunTimeFailure("cannot reach the X display " +
                         (display_name_.empty() ? std::string("(DISPLAY is not set)") : display_name_));
  }
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnConnectionLost);
  window_ = asked_window_ != 0 ? static_cast<Window>(asked_window_) : DefaultRootWindow(display_);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display_, window_, &attributes) == 0 || window_gone != 0) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window_));
    throw RunTimeFailure(std::string("there is no X window ") + id);
  }
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  if (visual_->c_class != TrueColor) throw RunTimeFailure("the window's colours are not true colour");
  layout_ = PixelLayoutFor(visual_->red_mask, visual_->green_mask, visual_->blue_mask);
  pixel_tables_ = PixelTablesFor(layout_);
  for (std::size_t i = 0; i < palette_pixels_.size(); ++i) palette_pixels_[i] = PixelFor(layout_, kPalette[i]);
  // Only what the window does, never its input: the daemon owns keyboard and mouse.
  XSelectInput(display_, window_, StructureNotifyMask | ExposureMask);
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  XSetForeground(display_, gc_, PixelFor(layout_, {0, 0, 0}));
  changed_.reserve(kMostAreas);
  dark_.reserve(kMostAreas);
  shares_memory_ = OpenSharedMemory();
  segment_checked_ = false;
  Refit(attributes.width, attributes.height);
  XPending(display_);  // what came with the replies above, into Xlib's queue
}

void HackDevice::HandleEvent(const XEvent& event) {
  switch (event.type) {
    case ConfigureNotify:
      if (event.xconfigure.window != window_) break;
      if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
        Refit(event.xconfigure.width, event.xconfigure.height);
        DrawAll();
      }
      break;
    case Expose:
      if (event.xexpose.count == 0 && drawn_) DrawAll();
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) window_gone = 1;
      break;
    default:
      if (event.type == completion_event_) NoteCompletion(event);
      break;
  }
}

void HackDevice::NoteCompletion(const XEvent& event) {
  const auto& completion = reinterpret_cast<const XShmCompletionEvent&>(event);
  // One for a segment let go since (the window grew) says nothing of this one's.
  if (segment_.shmaddr != nullptr && completion.shmseg == segment_.shmseg) CompletePut(ring_, completion.offset);
}

bool HackDevice::AwaitRegion(int region) {
  // Only the completions are taken here: other events wait in the queue for
  // the frame's wait, so that nothing is refitted or redrawn halfway through a put.
  while (ring_.awaited[static_cast<std::size_t>(region)]) {
    if (window_gone != 0 || SharedMemoryFailed()) return false;  // the put failed: no completion comes
    XEvent event;
    if (XCheckTypedEvent(display_, completion_event_, &event)) {
      NoteCompletion(event);
      continue;
    }
    XFlush(display_);
    pollfd display{ConnectionNumber(display_), POLLIN, 0};
    if (ppoll(&display, 1, nullptr, nullptr) > 0) XEventsQueued(display_, QueuedAfterReading);
  }
  return true;
}

void HackDevice::HandleQueuedEvents() {
  while (XEventsQueued(display_, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    HandleEvent(event);
  }
}

void HackDevice::Wait(double deadline, std::vector<InputEvent>& events) {
  // The connection is read only when the kernel says something came: asking
  // Xlib to look for events costs several reads a call, and a frame waits three times.
  while (true) {
    HandleQueuedEvents();
    if (window_gone != 0) {
      events.push_back(InputEvent::CloseRequest());
      return;
    }
    // Past the deadline (a poll for keys): what the socket holds is read at the next wait, a frame later.
    const double remaining = deadline - MonotonicSeconds();
    if (!(remaining > 0)) return;
    pollfd display{ConnectionNumber(display_), POLLIN, 0};
    timespec timeout{};
    const bool forever = std::isinf(remaining);
    if (!forever) {
      const double capped = std::min(remaining, 86400.0);
      timeout.tv_sec = static_cast<time_t>(capped);
      timeout.tv_nsec = static_cast<long>((capped - static_cast<double>(timeout.tv_sec)) * 1e9);
    }
    const int ready = ppoll(&display, 1, forever ? nullptr : &timeout, nullptr);
    if (ready > 0) XEventsQueued(display_, QueuedAfterReading);
  }
}

void HackDevice::Close() noexcept {
  FreeBand();
  FreeSharedMemory();
  shares_memory_ = false;
  if (gc_ != nullptr) XFreeGC(display_, gc_);
  gc_ = nullptr;
  if (display_ != nullptr) XCloseDisplay(display_);  // the window stays as it is: it is not ours
  display_ = nullptr;
  width_ = height_ = 0;
  drawn_ = false;
  stop_signals_.GiveBack();
}

std::unique_ptr<Device> MakeHackDeviceFor(std::uint64_t window, const DisplayEnvironment& displays) {
  return std::make_unique<HackDevice>(window, displays);
}

}  // namespace console

#if VELMORANDISTREL_HACK_MODULE_ENTRY
// The module's one export, found by name (console::kHackModuleEntry).
extern "C" [[gnu::visibility("default")]] console::Device* velmorandistrel_make_hack_device(
    std::uint64_t window, const console::DisplayEnvironment& displays) {
  static_assert(std::is_same_v<decltype(&velmorandistrel_make_hack_device), console::MakeHackDeviceFunction>);
  return console::MakeHackDeviceFor(window, displays).release();
}
#endif
