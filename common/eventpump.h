#pragma once
// Lets the window's events run during long work, at most every 30 ms, so that timers tick
// and windows repaint without the work slowing down.
namespace qelda {

void pumpEvents();

}  // namespace qelda
