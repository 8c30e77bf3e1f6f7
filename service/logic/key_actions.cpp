/*
 * Builds the mute, host-print and screen-copy actions from key strokes, host commands and popup
 * requests. Each reports which of its steps were handed over, and a failed step does not stop the
 * steps after it.
 */
#include "key_actions.h"

#include "host_commands.h"
#include "prompt_request.h"
#include "service_constants.h"

namespace {

constexpr std::int32_t HOST_COMMAND_PRINT = 57;

bool HostMainWindowExists(zan::WindowSystem& windows) {
    // Either host's main window counts, and the search stops at the first one found.
    for (const HostWindow& host : {HOST_WINDOWS.host1Main, HOST_WINDOWS.host2Main}) {
        if (windows.FindWindow(host.windowClass, host.title)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool PressVirtualKey(zan::InputSynthesis& input, std::uint8_t virtualKey, std::uint8_t scanCode) {
    const bool down = input.SendKey(virtualKey, scanCode, zan::KEY_FLAG_EXTENDED);
    const bool up =
        input.SendKey(virtualKey, scanCode, zan::KEY_FLAG_EXTENDED | zan::KEY_FLAG_RELEASE);
    // The release is sent even when the press failed; the result is true only when both events
    // went.
    return down && up;
}

bool RunMuteToggle(zan::InputSynthesis& input) {
    return PressVirtualKey(input, zan::VIRTUAL_KEY_VOLUME_MUTE,
                           input.ScanCodeOf(zan::VIRTUAL_KEY_VOLUME_MUTE));
}

HostPrintOutcome RunHostPrint(zan::WindowSystem& windows) {
    HostPrintOutcome outcome;
    outcome.hostRunning = HostMainWindowExists(windows);
    if (!outcome.hostRunning) {
        outcome.promptRequested = RequestPrompt(windows, PromptKind::HostPrint);
    }
    // Posted whether or not the host runs and whatever the prompt request returned; the outcome
    // does not record it.
    PostHostCommand(windows, HOST_COMMAND_PRINT);
    return outcome;
}

ScreenCopyOutcome RunScreenCopy(zan::WindowSystem& windows, zan::InputSynthesis& input) {
    ScreenCopyOutcome outcome;
    // The print-screen key goes with scan code 0, as it always has.
    outcome.keySent = PressVirtualKey(input, zan::VIRTUAL_KEY_PRINT_SCREEN, 0);
    outcome.promptRequested = RequestPrompt(windows, PromptKind::ScreenCopy);
    return outcome;
}
