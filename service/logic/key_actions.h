#pragma once
// The combination actions made of synthesised keys and posts: mute (3), host
// print (4) and screen copy (5). Each runs on the reader thread and returns
// as soon as its events and posts are handed over; the results are for the
// log only.
//
//   mute          press and release of the mute key
//   host print    popup kind 4 only when neither host main window exists,
//                 then host command 57 in every case
//   screen copy   press and release of the print-screen key, then popup
//                 kind 5

#include <cstdint>

#include "platform/input_synthesis.h"
#include "platform/window_system.h"

// A key stroke as the original platform made it: the key down, then up,
// both marked extended. True when both events were handed over.
bool PressVirtualKey(zan::InputSynthesis& input, std::uint8_t virtualKey, std::uint8_t scanCode);

bool RunMuteToggle(zan::InputSynthesis& input);

struct HostPrintOutcome {
    bool hostRunning = false;  // a host main window was found
    bool promptRequested = false;
};
HostPrintOutcome RunHostPrint(zan::WindowSystem& windows);

struct ScreenCopyOutcome {
    bool keySent = false;
    bool promptRequested = false;
};
ScreenCopyOutcome RunScreenCopy(zan::WindowSystem& windows, zan::InputSynthesis& input);
