/*
 * Finds the service window by class and title and posts it the reload message; false if either
 * step fails.
 */
#include "reload_notice.h"

#include "service_constants.h"

namespace zan::settings {

bool PostReloadNotice(zan::WindowSystem& windows) {
    const auto service = windows.FindWindow(SERVICE_WINDOW_CLASS, SERVICE_WINDOW_TITLE);
    return service && windows.PostMessage(*service, {MSG_RELOAD_CONFIG, 0, 0});
}

}  // namespace zan::settings
