#pragma once
// Lets the window's events run during long work, at most every 30 ms, so that timers tick
// and windows repaint without the work slowing down.
#include <functional>

namespace qelda {

void pumpEvents();

// Runs `hook` at every call of pumpEvents, before the 30 ms wait is looked at, so that a caller
// can act at a known point of the work whatever the machine's speed. An empty hook removes it.
// Returns the hook it replaces.
using PumpHook = std::function<void()>;
PumpHook setPumpHook(PumpHook hook);

}  // namespace qelda
