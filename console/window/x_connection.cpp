#include "console/window/x_connection.h"

#include <dlfcn.h>
#include <poll.h>

namespace console {

void* LoadedFunction(const char* library, const char* name) {
  void* loaded = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  if (loaded == nullptr) return nullptr;
  void* found = dlsym(loaded, name);
  dlclose(loaded);  // only drops the reference taken here; SDL keeps the library loaded
  return found;
}

void* XlibFunction(const char* name) { return LoadedFunction("libX11.so.6", name); }

XConnection XConnectionOf(void* x_display) {
  using ConnectionNumber = int (*)(void*);
  const auto connection_number = reinterpret_cast<ConnectionNumber>(XlibFunction("XConnectionNumber"));
  XConnection connection{x_display, -1, reinterpret_cast<int (*)(void*)>(XlibFunction("XFlush")),
                         reinterpret_cast<int (*)(void*, int)>(XlibFunction("XEventsQueued"))};
  if (x_display != nullptr && connection_number != nullptr && connection.flush != nullptr &&
      connection.events_queued != nullptr) {
    connection.socket = connection_number(x_display);
  }
  return connection;
}

void XSendHeldBack(const XConnection& connection) {
  if (connection.socket >= 0) connection.flush(connection.display);
}

bool XEventsQueued(const XConnection& connection) {
  constexpr int kQueuedAlready = 0;  // Xlib's: count what was read, do not read the socket
  return connection.socket >= 0 && connection.events_queued(connection.display, kQueuedAlready) > 0;
}

bool XAwaitSocket(const XConnection& connection, int milliseconds) {
  pollfd watched{connection.socket, POLLIN, 0};
  return poll(&watched, 1, milliseconds) != 0;  // a signal (-1) is worth a look too
}

}  // namespace console
