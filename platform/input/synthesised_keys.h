#pragma once
// The keys the actions synthesise, with what each back end sends for them.
// Internal to the input back ends.

#include <cstdint>

namespace zan::input {

struct SynthesisedKey {
    std::uint8_t virtualKey;
    std::uint8_t scanCode;    // set 1, without the E0 prefix
    const char* name;         // for logs
    std::uint16_t evdevCode;  // uinput
    std::uint32_t keysym;     // XTest
};

// nullptr for a virtual key the back ends cannot send.
const SynthesisedKey* FindSynthesisedKey(std::uint8_t virtualKey);

}  // namespace zan::input
