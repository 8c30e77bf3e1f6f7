#include "synthesised_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <array>

#include "platform/input_synthesis.h"

namespace zan::input {
namespace {

// Print-screen is KEY_SYSRQ on Linux keyboards: the kernel has no separate
// print key code for it, and desktops bind their screenshot tools to it.
constexpr std::array<SynthesisedKey, 2> SYNTHESISED_KEYS = {{
    {VIRTUAL_KEY_VOLUME_MUTE, 0x20, "mute", KEY_MUTE, XF86XK_AudioMute},
    {VIRTUAL_KEY_PRINT_SCREEN, 0x37, "print-screen", KEY_SYSRQ, XK_Print},
}};

}  // namespace

const SynthesisedKey* FindSynthesisedKey(std::uint8_t virtualKey) {
    for (const SynthesisedKey& key : SYNTHESISED_KEYS) {
        if (key.virtualKey == virtualKey) {
            return &key;
        }
    }
    return nullptr;
}

}  // namespace zan::input

const char* zan::VirtualKeyName(std::uint8_t virtualKey) {
    const input::SynthesisedKey* key = input::FindSynthesisedKey(virtualKey);
    return key != nullptr ? key->name : nullptr;
}
