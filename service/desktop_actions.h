#pragma once
// The local actions on a Linux desktop (the codes of action_dispatch.h):
//
//   1, 2   the volume step given at construction (empty: nothing)
//   3      the mute key, synthesised
//   4      host print: popup kind 4 when no host main window exists, then
//          host command 57
//   5      the print-screen key, synthesised, then popup kind 5
//   6, 7   calculator / on-screen keyboard toggle (program_toggle.h)
//   12     the row's program, opened by the launcher's rules: an absolute
//          program runs, another file opens with its handler, a .desktop
//          entry starts its application, a bare name is looked up on PATH;
//          "", "0" and relative paths start nothing
//
// Every action runs on the caller's thread (the reader thread) and returns
// at once: no launch waits for its program. Each says in the log what it
// did, or why it did nothing; none reports anything back.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "local_actions.h"
#include "platform/input_synthesis.h"
#include "platform/launcher.h"
#include "platform/processes.h"
#include "platform/window_system.h"
#include "program_toggle.h"

struct DesktopActionPorts {
    zan::WindowSystem& windows;
    zan::InputSynthesis& input;
    zan::Launcher& launcher;
    zan::ProcessTable& processes;
    // Actions 1 and 2: up, and the action code (1 or 2). Empty: nothing.
    std::function<void(bool up, std::int32_t code)> volumeStep;
    std::function<void(const std::string& line)> log;
};

class DesktopActions final : public LocalActions {
public:
    // The references in ports must outlive this object.
    explicit DesktopActions(DesktopActionPorts ports,
                            std::span<const RoleProgram> rolePrograms = ROLE_PROGRAMS)
        : ports_(std::move(ports)), rolePrograms_(rolePrograms) {}

    void VolumeUp() override;
    void VolumeDown() override;
    void ToggleMute() override;
    void HostPrint() override;
    void ScreenCopy() override;
    void ToggleCalculator() override;
    void ToggleOnScreenKeyboard() override;
    void LaunchProgram(const std::wstring& exePath) override;

private:
    void Toggle(ProgramRole role);
    void Log(const std::string& line) const;

    DesktopActionPorts ports_;
    std::span<const RoleProgram> rolePrograms_;
};
