#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include "console/hack/hack_window.h"

namespace console {

namespace {

// The extension's major opcode on the display (0: not used), and whether one
// of its requests failed; one device a process, as the error handler is.
int shared_memory_opcode = 0;
bool shared_memory_failed = false;

// A region of the ring holds one of the largest puts, a whole band: only large
// puts go through the shared memory, and each asks to be reported read.
constexpr int kBandsARegion = 1;

// Only over a Unix socket is the server on this machine, where it can map the memory.
bool ConnectedLocally(Display* display) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
         address.ss_family == AF_UNIX;
}

// SIGTERM and SIGINT end the process at once; they wait while a segment
// exists that is not yet marked for removal, so that none is left behind.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_{};
};

// A segment of `bytes`, mapped here and marked for removal at once: it goes
// when the last process that maps it (this one, the server) lets it go, however
// this one ends. Linux lets the server attach a segment so marked.
bool MakeSegment(XShmSegmentInfo& segment, std::size_t bytes) {
  const EndingSignalsHeld held;
  segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment.shmid < 0) return false;
  void* address = shmat(segment.shmid, nullptr, 0);
  shmctl(segment.shmid, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1)) return false;
  segment.shmaddr = static_cast<char*>(address);
  segment.readOnly = True;  // the server only reads it
  return true;
}

// The bytes of a row of `width` pixels in the image, as Xlib and the server count them.
std::size_t LineBytes(const XImage& image, int width) {
  const int bits = width * image.bits_per_pixel;
  return static_cast<std::size_t>((bits + image.bitmap_pad - 1) / image.bitmap_pad * image.bitmap_pad / 8);
}

}  // namespace

bool NoteSharedMemoryError(const XErrorEvent& error) {
  if (shared_memory_opcode == 0 || error.request_code != shared_memory_opcode) return false;
  shared_memory_failed = true;
  return true;
}

bool SharedMemoryFailed() { return shared_memory_failed; }

bool HackDevice::OpenSharedMemory() {
#ifdef __linux__
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  if (!ConnectedLocally(display_) || !XQueryExtension(display_, "MIT-SHM", &opcode, &first_event, &first_error)) {
    return false;
  }
  shared_memory_opcode = opcode;
  shared_memory_failed = false;
  completion_event_ = first_event + ShmCompletion;
  return true;
#else
  return false;  // elsewhere a segment marked for removal cannot be attached, and one could be left behind
#endif
}

// Whether the server reads the segment this process writes: a few pixels put
// through it onto a pixmap, and read back. A server elsewhere, or in another
// IPC namespace (a container's), may have attached another segment of the same id.
bool HackDevice::ServerReadsSegment() {
  constexpr int kProbePixels = 4;
  constexpr std::uint8_t kProbeColours[kProbePixels] = {1, 14, 4, 11};
  XImage& image = *shared_band_;
  image.data = segment_.shmaddr;
  image.width = kProbePixels;
  image.height = 1;
  image.bytes_per_line = static_cast<int>(LineBytes(image, kProbePixels));
  for (int i = 0; i < kProbePixels; ++i) XPutPixel(&image, i, 0, palette_pixels_[kProbeColours[i]]);
  const Pixmap pixmap = XCreatePixmap(display_, window_, kProbePixels, 1, static_cast<unsigned>(depth_));
  XShmPutImage(display_, pixmap, gc_, &image, 0, 0, 0, 0, kProbePixels, 1, False);
  XImage* back = XGetImage(display_, pixmap, 0, 0, kProbePixels, 1, AllPlanes, ZPixmap);
  bool same = back != nullptr && !shared_memory_failed;
  for (int i = 0; same && i < kProbePixels; ++i) same = XGetPixel(back, i, 0) == XGetPixel(&image, i, 0);
  if (back != nullptr) XDestroyImage(back);
  XFreePixmap(display_, pixmap);
  return same;
}

bool HackDevice::AttachSegment(std::size_t bytes) {
  if (!MakeSegment(segment_, bytes)) {
    segment_.shmaddr = nullptr;
    return false;
  }
  segment_bytes_ = bytes;
  XShmAttach(display_, &segment_);
  segment_attached_ = true;
  if (!segment_checked_) {
    segment_checked_ = ServerReadsSegment();  // a round trip: a refused attach has come back by its end
    return segment_checked_;
  }
  XSync(display_, False);  // an attach the server refuses comes back as an error
  return !shared_memory_failed;
}

bool HackDevice::MakeSharedBands(int width, int rows) {
  if (!shares_memory_) return false;
  // What is still to be read stays where it is until it has been.
  for (int region = 0; region < kPutRegions; ++region) {
    if (!AwaitRegion(region)) return false;
  }
  if (shared_band_ == nullptr) {
    shared_band_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &segment_,
                                   static_cast<unsigned>(width), static_cast<unsigned>(rows));
    if (shared_band_ == nullptr) return false;
  }
  ring_ = MakePutRing(LineBytes(*shared_band_, width) * static_cast<std::size_t>(rows), kBandsARegion);
  const std::size_t bytes = RingBytes(ring_);
  if (bytes > segment_bytes_) {
    DetachSegment();
    if (!AttachSegment(bytes)) return false;
  }
  return true;
}

void HackDevice::DetachSegment() noexcept {
  // The server's own mapping goes when it handles the detach, after every put sent before it.
  if (segment_attached_ && display_ != nullptr) XShmDetach(display_, &segment_);
  segment_attached_ = false;
  if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
  segment_.shmaddr = nullptr;
  segment_bytes_ = 0;
}

void HackDevice::FreeSharedMemory() noexcept {
  DetachSegment();
  if (shared_band_ != nullptr) {
    shared_band_->data = nullptr;    // the segment's, not Xlib's to free
    shared_band_->obdata = nullptr;  // segment_
    XDestroyImage(shared_band_);
  }
  shared_band_ = nullptr;
  ring_ = PutRing{};
}

std::size_t HackDevice::SharedBandBytes(PixelRect band) const {
  return LineBytes(*shared_band_, band.width) * static_cast<std::size_t>(band.height);
}

bool HackDevice::PutSharedBand(PixelRect band) {
  if (!AwaitRegion(ring_.current)) return false;
  const PutPlace place = PlacePut(ring_, SharedBandBytes(band));
  XImage& image = *shared_band_;
  image.data = segment_.shmaddr + place.offset;
  image.width = band.width;
  image.height = band.height;
  image.bytes_per_line = static_cast<int>(LineBytes(image, band.width));
  FillBand(image, band);
  XShmPutImage(display_, window_, gc_, &image, 0, 0, fit_.x + band.x, fit_.y + band.y,
               static_cast<unsigned>(band.width), static_cast<unsigned>(band.height), place.asks ? True : False);
  return true;
}

void HackDevice::GiveUpSharedMemory() {
  FreeSharedMemory();
  shares_memory_ = false;
  const int width = width_;
  width_ = 0;  // refitted as new: bands for the socket, the picture drawn whole
  Refit(width, height_);
}

}  // namespace console
