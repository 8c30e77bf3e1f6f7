#pragma once
// Tells a running button service to read the document again: message 2427
// (wParam 0, lParam 0) posted to its window "#32770" / "ZanDriverSrv".
// Nothing answers; when no service runs, the notice reaches no one and the
// service reads the saved values whenever it next loads the document.

#include "platform/window_system.h"

namespace zan::settings {

// True when a service window was found and the notice queued.
bool PostReloadNotice(zan::WindowSystem& windows);

}  // namespace zan::settings
