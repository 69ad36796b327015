#pragma once

namespace console {

// The X connection under a window, through the Xlib that SDL loaded (the
// module does not link Xlib itself), for waiting on it directly where SDL
// would pump its events: SDL's pump reads the socket a score of times even
// when nothing came, and most of a frame's waits have nothing to take.

// One of Xlib's functions, from the library SDL loaded; null without it.
void* XlibFunction(const char* name);

// One function of a library already loaded (SDL's X libraries: Xlib's XCB
// bridge, XCB itself); null where it is not loaded or lacks it.
void* LoadedFunction(const char* library, const char* name);

struct XConnection {
  void* display = nullptr;  // Xlib's Display
  int socket = -1;          // -1: not to be waited on directly
  int (*flush)(void*) = nullptr;
  int (*events_queued)(void*, int) = nullptr;
};

// The connection of a window's X display (none: no socket).
XConnection XConnectionOf(void* x_display);

// Sends what Xlib holds back (which reads the socket too).
void XSendHeldBack(const XConnection& connection);

// Whether events are already read and waiting in Xlib's queue, so a wait
// must not sleep on the socket; the socket itself is not read.
bool XEventsQueued(const XConnection& connection);

// Sleeps until the socket has something to read (or is broken), or the
// milliseconds pass; true unless they passed with nothing come.
bool XAwaitSocket(const XConnection& connection, int milliseconds);

}  // namespace console
