/*
 * Asks the service's own window for a popup by posting MSG_SHOW_PROMPT, with the kind carried
 * whole in lParam.
 */
#include "prompt_request.h"

bool RequestPrompt(zan::WindowSystem& windows, PromptKind kind) {
    const auto serviceWindow = windows.FindWindow(SERVICE_WINDOW_CLASS, SERVICE_WINDOW_TITLE);
    if (!serviceWindow) {
        return false;
    }
    return windows.PostMessage(*serviceWindow,
                               {MSG_SHOW_PROMPT, 0, static_cast<std::int64_t>(kind)});
}
