#pragma once
// Asking the service's own window for a popup: MSG_SHOW_PROMPT with the
// kind in lParam, posted like every other message, so that the popup is
// built on the main thread whichever thread asks.

#include "platform/window_system.h"
#include "service_constants.h"

// Looks the service's window up ("#32770" / "ZanDriverSrv") and posts the
// request; false when the window is not found or the post fails.
bool RequestPrompt(zan::WindowSystem& windows, PromptKind kind);
