/*
 * Probes the session before Qt starts. X11 is probed with an xcb connection to DISPLAY. Wayland is
 * probed by connecting a Unix socket to WAYLAND_DISPLAY and looking for Qt's Wayland platform
 * plugin. DisplayReachable accepts X11 first and otherwise needs both the socket and the plugin.
 * ChooseServiceQtPlatform uses the same X11 probe to pick "xcb" on a Wayland session.
 */
#include "display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace {

// A relative WAYLAND_DISPLAY is resolved under XDG_RUNTIME_DIR: "wayland-0" with "/run/user/1000"
// becomes "/run/user/1000/wayland-0". An absolute one is used as it is.
bool WaylandReachable() {
    std::string path = qEnvironmentVariable("WAYLAND_DISPLAY").toStdString();
    if (path.empty()) {
        return false;
    }
    if (path.front() != '/') {
        const std::string runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
        if (runtimeDir.empty()) {
            return false;
        }
        path = runtimeDir + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit together with its terminating NUL. A longer path counts as unreachable
    // rather than being cut short.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Only whether connect succeeds matters; UniqueFd closes the socket on return.
    zan::UniqueFd socketFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return socketFd && ::connect(socketFd.get(), reinterpret_cast<const sockaddr*>(&address),
                                 sizeof address) == 0;
}

// Looks for a platforms/libqwayland* file under each QT_PLUGIN_PATH entry and under Qt's own
// plugin path. Empty entries, such as the single empty string an unset variable splits into, are
// skipped.
bool QtWaylandPlatformInstalled() {
    QStringList pluginFolders = qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'));
    pluginFolders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString& folder : pluginFolders) {
        const QDir platforms(folder + QStringLiteral("/platforms"));
        if (!folder.isEmpty() &&
            !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty()) {
            return true;
        }
    }
    return false;
}

bool X11Reachable() {
    const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    if (display.empty()) {
        return false;
    }
    // xcb_connect reports failure through the connection's error state, so
    // xcb_connection_has_error decides. The connection is disconnected on return in every case.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(display.c_str(), nullptr), &xcb_disconnect);
    return connection && xcb_connection_has_error(connection.get()) == 0;
}

}  // namespace

bool DisplayReachable() {
    if (X11Reachable()) {
        return true;
    }
    if (!WaylandReachable()) {
        return false;
    }
    // The Wayland socket answers but the plugin is absent: the reason goes to standard error and
    // the service runs headless.
    if (!QtWaylandPlatformInstalled()) {
        std::cerr << "ZanDriverSrv: Wayland needs Qt's Wayland platform (qt6-wayland) or an X "
                     "server (XWayland); no popups are shown\n";
        return false;
    }
    return true;
}

std::string ServiceQtPlatform(std::string_view requested, bool waylandSession, bool x11Reachable) {
    // An empty request, or one starting with "wayland" such as "wayland-egl", counts as wanting
    // Wayland. For example, "wayland" on a Wayland session with X answering gives "xcb", while
    // "offscreen" gives empty.
    const bool wantsWayland = requested.empty() || requested.starts_with("wayland");
    if (waylandSession && x11Reachable && wantsWayland) {
        return "xcb";
    }
    return {};
}

std::string ChooseServiceQtPlatform() {
    // The session counts as Wayland when XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY is set.
    // The X11 probe runs only in that case.
    const bool waylandSession =
        qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!waylandSession) {
        return {};
    }
    return ServiceQtPlatform(qEnvironmentVariable("QT_QPA_PLATFORM").toStdString(), waylandSession,
                             X11Reachable());
}
