/*
 * Toggles a role's program. The first open program of the role's list is closed, by WM_CLOSE to
 * its window or by terminating its processes. Only when none is open is the first installed one
 * started. Every path returns a ToggleResult, whose outcome, program and detail DescribeToggle
 * turns into one log line.
 */
#include "program_toggle.h"

#include <vector>

namespace {

ToggleResult Close(const RoleProgram& entry, const std::optional<zan::WindowRef>& window,
                   const std::vector<int>& pids, zan::ProcessTable& processes,
                   zan::WindowSystem& windows) {
    const std::string program(entry.program);
    // When a window is found but the post fails, the code falls through to terminating processes,
    // so the program can still be ended when it has processes.
    if (window && windows.PostMessage(*window, {zan::WM_CLOSE, 0, 0})) {
        return {ToggleOutcome::ClosedWindow, program, {}};
    }
    std::string terminated;
    for (const int pid : pids) {
        if (processes.Terminate(pid)) {
            // Only the pids that were terminated are listed, e.g. "pid 12, 15"; a failure is left
            // out and does not stop the rest.
            terminated += (terminated.empty() ? "pid " : ", ") + std::to_string(pid);
        }
    }
    if (terminated.empty()) {
        return {ToggleOutcome::CloseFailed, program, "neither its window nor a process answered"};
    }
    return {ToggleOutcome::Terminated, program, terminated};
}

ToggleResult Start(const RoleProgram& entry, const std::string& path, zan::Launcher& launcher) {
    const auto launched = launcher.Start({path});
    // The launcher's error message becomes the detail, so the log line says why the start failed.
    if (!launched.ok()) {
        return {ToggleOutcome::StartFailed, std::string(entry.program), launched.error().message};
    }
    return {ToggleOutcome::Started, std::string(entry.program),
            "pid " + std::to_string(launched.value().pid)};
}

}  // namespace

const char* ProgramRoleName(ProgramRole role) {
    switch (role) {
        case ProgramRole::Calculator:
            return "calculator";
        case ProgramRole::OnScreenKeyboard:
            return "on-screen keyboard";
    }
    // Reached only for a value outside the enumerators.
    return "program";
}

std::string DescribeToggle(ProgramRole role, const ToggleResult& result) {
    std::string line = std::string(ProgramRoleName(role)) + ": ";
    switch (result.outcome) {
        case ToggleOutcome::ClosedWindow:
            line += "asked " + result.program + "'s window to close";
            break;
        case ToggleOutcome::Terminated:
            line += "asked " + result.program + " to end (SIGTERM to " + result.detail + ")";
            break;
        case ToggleOutcome::Started:
            line += "started " + result.program + " (" + result.detail + ")";
            break;
        case ToggleOutcome::StartFailed:
            line += "could not start " + result.program + ": " + result.detail;
            break;
        case ToggleOutcome::NoneInstalled:
            line += "none of its programs is installed";
            break;
        case ToggleOutcome::CloseFailed:
            line += result.program + " is open but could not be closed: " + result.detail;
            break;
    }
    return line;
}

ToggleResult ToggleProgram(ProgramRole role, std::span<const RoleProgram> programs,
                           const ToggleProgramPorts& ports) {
    // There are two passes. Every program of the role is checked for being open before any is
    // started, so an open later entry is closed rather than an earlier one started.
    for (const RoleProgram& entry : programs) {
        if (entry.role != role) {
            continue;
        }
        // No title is given, so any window of the class matches.
        const auto window = ports.windows.FindWindow(entry.windowClass, std::nullopt);
        const std::vector<int> pids = ports.processes.FindRunning(entry.program);
        if (window || !pids.empty()) {
            return Close(entry, window, pids, ports.processes, ports.windows);
        }
    }
    for (const RoleProgram& entry : programs) {
        if (entry.role != role) {
            continue;
        }
        if (const auto path = ports.launcher.FindProgram(entry.program)) {
            return Start(entry, *path, ports.launcher);
        }
    }
    return {ToggleOutcome::NoneInstalled, {}, {}};
}
