/*
 * Maps each local action onto the ports given at construction (window system, input synthesis,
 * launcher, process table, volume callback) and writes one log line per action with its outcome.
 * The two callbacks may be empty: a missing log drops the line, and a missing volumeStep makes
 * both volume actions do nothing.
 */
#include "desktop_actions.h"

#include "key_actions.h"
#include "path_text.h"

void DesktopActions::Log(const std::string& line) const {
    if (ports_.log) {
        ports_.log(line);
    }
}

// volumeStep gets the direction and the action code: up passes (true, 1) and down passes (false,
// 2).
void DesktopActions::VolumeUp() {
    if (ports_.volumeStep) {
        ports_.volumeStep(true, 1);
    }
}

void DesktopActions::VolumeDown() {
    if (ports_.volumeStep) {
        ports_.volumeStep(false, 2);
    }
}

void DesktopActions::ToggleMute() {
    RunMuteToggle(ports_.input);
}

// With a host running, the log names only the posted command. Otherwise it also says whether the
// print popup was requested.
void DesktopActions::HostPrint() {
    const HostPrintOutcome outcome = RunHostPrint(ports_.windows);
    if (outcome.hostRunning) {
        Log("host print: command 57 posted");
    } else {
        Log(std::string("host print: no host application runs; print popup ") +
            (outcome.promptRequested ? "requested" : "not requested (service window not found)") +
            "; command 57 posted");
    }
}

void DesktopActions::ScreenCopy() {
    const ScreenCopyOutcome outcome = RunScreenCopy(ports_.windows, ports_.input);
    Log(std::string("screen copy: popup ") +
        (outcome.promptRequested ? "requested" : "not requested (service window not found)"));
}

void DesktopActions::ToggleCalculator() {
    Toggle(ProgramRole::Calculator);
}

void DesktopActions::ToggleOnScreenKeyboard() {
    Toggle(ProgramRole::OnScreenKeyboard);
}

// ToggleProgram decides what happens, using the role table given at construction (ROLE_PROGRAMS by
// default) and the window, process and launcher ports.
void DesktopActions::Toggle(ProgramRole role) {
    const ToggleResult result =
        ToggleProgram(role, rolePrograms_, {ports_.windows, ports_.processes, ports_.launcher});
    Log(DescribeToggle(role, result));
}

// The wide path is converted to UTF-8 for the launcher. A failed Open logs the launcher's message
// and stops. On success, argv {"/usr/bin/prog", "a b"} logs as /usr/bin/prog "a b", followed by
// the pid.
void DesktopActions::LaunchProgram(const std::wstring& exePath) {
    const std::string path = zan::devscout::Utf8FromWide(exePath);
    const auto launched = ports_.launcher.Open(path);
    if (!launched.ok()) {
        Log("program: nothing started: " + launched.error().message);
        return;
    }
    std::string command;
    for (const std::string& argument : launched.value().argv) {
        // A space goes before every argument except the first.
        command += command.empty() ? "" : " ";
        // Arguments are never split; the log shows where each one ends.
        const bool quote = argument.find_first_of(" \t\"'") != std::string::npos;
        command += quote ? "\"" + argument + "\"" : argument;
    }
    Log("program: started " + command + " (pid " + std::to_string(launched.value().pid) + ")");
}
