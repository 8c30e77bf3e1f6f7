/*
 * Turns the display environment variables into the list of Qt platforms the service tries, always
 * ending in the headless one. It also explains a headless start and checks whether Qt's Wayland
 * plugin is present on disk.
 */
#include "qt_platform.h"

#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>
#include <QtGlobal>

DisplayEnvironment DisplayEnvironment::FromProcess() {
    DisplayEnvironment environment;
    environment.requested = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
    environment.x11Named = !qEnvironmentVariableIsEmpty("DISPLAY");
    environment.waylandNamed = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    environment.waylandSession =
        environment.waylandNamed ||
        qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland");
    return environment;
}

// Example: a Wayland session with DISPLAY set and no request gives "xcb;wayland;minimal", while a
// request of "xcb" gives "xcb;minimal".
std::string ServiceQtPlatforms(const DisplayEnvironment& environment) {
    if (!environment.x11Named && !environment.waylandNamed) {
        return {};
    }
    const std::string& requested = environment.requested;
    // starts_with also counts variants such as "wayland-egl" as Wayland.
    const bool wantsWayland = requested.empty() || requested.starts_with("wayland");
    std::string platforms;
    if (environment.waylandSession && environment.x11Named && wantsWayland) {
        platforms = "xcb;" + (requested.empty() ? std::string("wayland") : requested);
    } else if (!requested.empty()) {
        platforms = requested;
    } else {
        platforms = environment.x11Named ? "xcb" : "wayland";
    }
    return platforms + ";" + std::string(HEADLESS_QT_PLATFORM);
}

// The Wayland-specific hint is given only when Wayland alone is named and its plugin is absent.
std::string HeadlessReason(const DisplayEnvironment& environment, bool qtWaylandInstalled) {
    if (environment.waylandNamed && !environment.x11Named && !qtWaylandInstalled) {
        return "Wayland needs Qt's Wayland platform (qt6-wayland) or an X server (XWayland); no "
               "popups are shown";
    }
    return "no display answers; no popups are shown";
}

bool QtWaylandPlatformInstalled() {
    // An unset variable splits to one empty folder, which the loop skips; Qt's built-in plugin
    // folder is always checked last.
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
