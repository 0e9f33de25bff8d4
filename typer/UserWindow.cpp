#include "UserWindow.h"

bool TakesKeystrokes(const WindowFacts& w) {
  return w.exists && !w.ours && !w.taskbar && !w.cloaked && !w.toolWindow && !w.noActivate;
}

bool CanTakeActivationBack(const WindowFacts& w) { return TakesKeystrokes(w) && w.visible; }
