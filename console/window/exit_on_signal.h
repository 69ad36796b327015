#pragma once

namespace console {

// While the window is open, SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program by that signal at once,
// from wherever it is, even inside a call to a display that stopped
// answering: the window and the sound stream go with the process's
// connections. A signal the program was started with ignored (nohup) stays
// ignored. SDL is told to install no handlers of its own.
void ExitOnEndingSignals();
void GiveBackEndingSignals();

}  // namespace console
