#pragma once
// What the sanitizers should not count in programs that run Qt widgets:
// the test programs (qt_sanitizer_defaults.cpp) and, in a sanitizer build,
// ZanCustomBtn started by a test.
//
// LeakSanitizer: fontconfig's font cache and D-Bus's connection data live
// as long as the process and are never freed. Nothing of ours.
//
// ThreadSanitizer: Qt and GLib are not built with it, so the locks and
// atomics of their own worker threads (the file system model's gatherer,
// the thread pool behind icons and pictures, the X connection's reader,
// GLib's event sources) are invisible to it and their hand-overs read as
// races. Reports with those libraries on a stack are suppressed; the code
// under test runs on the GUI thread alone.

namespace settings_test {

inline constexpr const char* QT_LEAK_SUPPRESSIONS =
    "leak:libfontconfig.so\n"
    "leak:libdbus-1.so\n";

inline constexpr const char* QT_RACE_SUPPRESSIONS =
    "race:libQt6Core.so\n"
    "race:libQt6Gui.so\n"
    "race:libQt6Widgets.so\n"
    "race:libQt6XcbQpa.so\n"
    "race:libglib-2.0.so\n";

}  // namespace settings_test
