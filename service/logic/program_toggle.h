#pragma once
// The calculator and on-screen keyboard toggles (actions 6 and 7).
//
// Each role is played by the first installed of a list of programs (the
// table below). A role is open when a program of its list runs for this
// user (ProcessTable, so that it works on Wayland too) or has an X11 window
// of its class. A toggle closes the first open program of the list:
//   it has a window   WM_CLOSE to it, which the window layer delivers as a
//                     window manager closes a window
//   it has none, or   SIGTERM to each of its processes
//   the close failed
// and otherwise starts the first installed program of the list. With none
// installed nothing happens.
//
// Runs on the reader thread; every step returns at once (the launch does
// not wait for the program).

#include <span>
#include <string>
#include <string_view>

#include "platform/launcher.h"
#include "platform/processes.h"
#include "platform/window_system.h"

enum class ProgramRole { Calculator, OnScreenKeyboard };

struct RoleProgram {
    ProgramRole role;
    std::string_view program;      // executable name, looked for on PATH and in /proc
    std::string_view windowClass;  // class part of its X11 WM_CLASS
};

// In order of preference within each role.
inline constexpr RoleProgram ROLE_PROGRAMS[] = {
    {ProgramRole::Calculator, "gnome-calculator", "Gnome-calculator"},
    {ProgramRole::Calculator, "kcalc", "kcalc"},
    {ProgramRole::Calculator, "mate-calc", "Mate-calc"},
    {ProgramRole::Calculator, "galculator", "Galculator"},
    {ProgramRole::Calculator, "qalculate-gtk", "Qalculate-gtk"},
    {ProgramRole::Calculator, "xcalc", "XCalc"},
    {ProgramRole::OnScreenKeyboard, "onboard", "Onboard"},
    {ProgramRole::OnScreenKeyboard, "florence", "Florence"},
    {ProgramRole::OnScreenKeyboard, "xvkbd", "XVkbd"},
};

const char* ProgramRoleName(ProgramRole role);

struct ToggleProgramPorts {
    zan::WindowSystem& windows;
    zan::ProcessTable& processes;
    zan::Launcher& launcher;
};

enum class ToggleOutcome {
    ClosedWindow,  // WM_CLOSE posted to its window
    Terminated,    // SIGTERM sent to its processes
    Started,
    StartFailed,
    NoneInstalled,
    CloseFailed,  // open, but neither the window nor a process could be reached
};

struct ToggleResult {
    ToggleOutcome outcome = ToggleOutcome::NoneInstalled;
    std::string program;  // the program closed or started (empty: none)
    std::string detail;   // pid, or why not
};

// One line for the log, e.g. "calculator: started xcalc (pid 4711)".
std::string DescribeToggle(ProgramRole role, const ToggleResult& result);

ToggleResult ToggleProgram(ProgramRole role, std::span<const RoleProgram> programs,
                           const ToggleProgramPorts& ports);
