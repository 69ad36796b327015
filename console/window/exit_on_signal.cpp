#include "console/window/exit_on_signal.h"

#include <csignal>
#include <cstddef>
#include <iterator>

namespace console {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous[std::size(kEndingSignals)] = {};
bool g_taken = false;

// Nothing of the window needs putting back by hand: the display server
// destroys a client's windows, and the sound server its streams, when the
// process's connections close. So the handler dies of the signal straight
// away, and a display that stopped answering cannot hold the ending up.
void OnEndingSignal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);  // blocked while the handler runs: delivered on return, with the default action
}

}  // namespace

void ExitOnEndingSignals() {
  if (g_taken) return;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    sigaction(kEndingSignals[i], nullptr, &g_previous[i]);
    if (g_previous[i].sa_handler == SIG_IGN) continue;  // nohup and the like: stays ignored
    sigaction(kEndingSignals[i], &action, nullptr);
  }
  g_taken = true;
}

void GiveBackEndingSignals() {
  if (!g_taken) return;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &g_previous[i], nullptr);
  g_taken = false;
}

}  // namespace console
