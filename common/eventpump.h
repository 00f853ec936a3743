#pragma once
// Lets the window's events run during long work, at most every 30 ms, so that timers tick
// and windows repaint without the work slowing down.
#include <functional>

namespace qelda {

void pumpEvents();

// Tests: `hook` runs at every call of pumpEvents, as the events a pump delivers would (an
// empty hook removes it).
void setPumpHook(std::function<void()> hook);

}  // namespace qelda
