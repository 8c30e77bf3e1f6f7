// The XTest back end: fake key and button events on an X display, as if
// the server's own keyboard and mouse had made them. Keysyms are looked up
// in the server's present keyboard map at every key, so a layout change
// while the service runs is followed.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <string_view>

#include "platform/input_synthesis.h"
#include "synthesised_keys.h"
#include "xcb_support.h"

namespace zan::input {
namespace {

constexpr std::uint8_t RIGHT_BUTTON = 3;

class XTestBackEnd final : public InputBackEnd {
public:
    explicit XTestBackEnd(x11::OpenedDisplay display) : display_(std::move(display)) {}

    InputResult Key(std::uint8_t virtualKey, bool release) override {
        const SynthesisedKey* key = FindSynthesisedKey(virtualKey);
        if (key == nullptr) {
            return InputResult::NotSent;
        }
        InputResult lookup = InputResult::Sent;
        const xcb_keycode_t keycode = KeycodeOf(key->keysym, lookup);
        if (lookup != InputResult::Sent) {
            return lookup;
        }
        return Fake(release ? XCB_KEY_RELEASE : XCB_KEY_PRESS, keycode);
    }

    InputResult RightClick() override {
        const InputResult down = Fake(XCB_BUTTON_PRESS, RIGHT_BUTTON);
        if (down != InputResult::Sent) {
            return down;
        }
        return Fake(XCB_BUTTON_RELEASE, RIGHT_BUTTON);
    }

private:
    xcb_connection_t* Connection() const { return display_.connection.get(); }

    // Root XCB_NONE and no position: the server leaves the pointer where it
    // is.
    InputResult Fake(std::uint8_t type, std::uint8_t detail) {
        xcb_test_fake_input(Connection(), type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        if (xcb_flush(Connection()) <= 0 || xcb_connection_has_error(Connection()) != 0) {
            return InputResult::Failed;
        }
        return InputResult::Sent;
    }

    // The first keycode whose map holds keysym; result NotSent when no key
    // carries it, Failed when the server did not answer.
    xcb_keycode_t KeycodeOf(std::uint32_t keysym, InputResult& result) {
        const xcb_setup_t* setup = xcb_get_setup(Connection());
        const std::uint8_t first = setup->min_keycode;
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
        const auto cookie = xcb_get_keyboard_mapping(Connection(), first, count);
        auto waited = x11::Wait<xcb_get_keyboard_mapping_reply_t>(
            Connection(), cookie.sequence, x11::Clock::now() + x11::REPLY_BUDGET);
        if (waited.outcome != x11::WaitOutcome::Reply) {
            result = InputResult::Failed;
            return 0;
        }
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(waited.reply.get());
        const int total = xcb_get_keyboard_mapping_keysyms_length(waited.reply.get());
        const int perKeycode = waited.reply->keysyms_per_keycode;
        for (int index = 0; perKeycode > 0 && index < total; ++index) {
            if (keysyms[index] == keysym) {
                result = InputResult::Sent;
                return static_cast<xcb_keycode_t>(first + index / perKeycode);
            }
        }
        result = InputResult::NotSent;
        return 0;
    }

    x11::OpenedDisplay display_;
};

}  // namespace
}  // namespace zan::input

zan::InputBackEndOpening zan::OpenXTestBackEnd(const std::optional<std::string>& display) {
    const auto deadline = x11::Clock::now() + x11::REPLY_BUDGET;
    x11::OpenResult opened = x11::OpenDisplay(display, deadline);
    if (!opened.display) {
        return {nullptr, "XTest unavailable: " + opened.error};
    }
    xcb_connection_t* connection = opened.display->connection.get();
    // xcb's own look-up of an extension waits without a bound, and a
    // request to a missing one closes the connection: ask first, bounded.
    const std::string_view extension = "XTEST";
    const auto cookie = xcb_query_extension(
        connection, static_cast<std::uint16_t>(extension.size()), extension.data());
    const auto query =
        x11::Wait<xcb_query_extension_reply_t>(connection, cookie.sequence, deadline);
    if (query.outcome != x11::WaitOutcome::Reply) {
        return {nullptr,
                "XTest unavailable: X display " + opened.display->name + " does not answer"};
    }
    if (query.reply->present == 0) {
        return {nullptr, "XTest unavailable: X display " + opened.display->name +
                             " does not offer the XTEST extension"};
    }
    std::string description = "XTest on X display " + opened.display->name;
    return {std::make_unique<input::XTestBackEnd>(std::move(*opened.display)),
            std::move(description)};
}
