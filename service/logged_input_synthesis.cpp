/*
 * Forwards each synthesised event to the attached back end, or to the built-in do-nothing one when
 * none is attached, and logs one line per key stroke or right click with the key, its direction
 * and whether the back end reported it sent. Scan-code lookups pass through without a log line.
 */
#include "logged_input_synthesis.h"

namespace {

std::string KeyName(std::uint8_t virtualKey) {
    if (const char* name = zan::VirtualKeyName(virtualKey)) {
        return name;
    }
    constexpr char HEX[] = "0123456789ABCDEF";
    // A key without a name is logged as two upper-case hex digits: 0x1B gives HEX[1] and HEX[11],
    // so "0x1B".
    return std::string("0x") + HEX[virtualKey >> 4] + HEX[virtualKey & 0x0F];
}

const char* Outcome(bool sent) {
    return sent ? "sent" : "not sent";
}

}  // namespace

zan::InputSynthesis& LoggedInputSynthesis::Target() {
    // Chosen on every call, so events sent before Attach go to none_ and later ones go to the back
    // end.
    return backEnd_ ? *backEnd_ : static_cast<zan::InputSynthesis&>(none_);
}

bool LoggedInputSynthesis::SendKey(std::uint8_t virtualKey, std::uint8_t scanCode,
                                   std::uint32_t flags) {
    const bool sent = Target().SendKey(virtualKey, scanCode, flags);
    const char* direction = (flags & zan::KEY_FLAG_RELEASE) != 0 ? "up" : "down";
    log_("key " + KeyName(virtualKey) + " " + direction + ": " + Outcome(sent));
    return sent;
}

std::uint8_t LoggedInputSynthesis::ScanCodeOf(std::uint8_t virtualKey) {
    return Target().ScanCodeOf(virtualKey);
}

bool LoggedInputSynthesis::RightClickAtPointer() {
    const bool sent = Target().RightClickAtPointer();
    log_(std::string("right click at the pointer: ") + Outcome(sent));
    return sent;
}
