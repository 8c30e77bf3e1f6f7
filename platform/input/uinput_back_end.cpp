/*
 * Sends keys and clicks through a uinput virtual device made with libevdev. Open checks that
 * /dev/uinput is readable and writable, then builds a template with DEVICE_KEYS and the two
 * relative axes. It creates the uinput device from that template and hands it to a new back end.
 * The template is freed when Open returns, while the created device lives as long as the back end.
 * Key and RightClick both go through Emit, which writes one event followed by SYN_REPORT.
 */
#include "uinput_back_end.h"

#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/errno_text.h"
#include "synthesised_keys.h"

namespace zan::input {
namespace {

// Lets unique_ptr free the template with libevdev_free.
struct EvdevDeleter {
    void operator()(libevdev* device) const { libevdev_free(device); }
};

// KEY_MUTE and KEY_SYSRQ are the codes of the synthesised keys. BTN_LEFT is never sent; it is
// there so the device is taken for a mouse.
constexpr std::array<unsigned int, 4> DEVICE_KEYS = {KEY_MUTE, KEY_SYSRQ, BTN_LEFT, BTN_RIGHT};
constexpr std::array<unsigned int, 2> DEVICE_AXES = {REL_X, REL_Y};
constexpr const char* UINPUT_NODE = "/dev/uinput";

// Returns nullptr only when libevdev_new fails; the results of the enable calls are not checked.
std::unique_ptr<libevdev, EvdevDeleter> DeviceTemplate() {
    std::unique_ptr<libevdev, EvdevDeleter> device(libevdev_new());
    if (!device) {
        return nullptr;
    }
    libevdev_set_name(device.get(), UINPUT_DEVICE_NAME);
    libevdev_set_id_bustype(device.get(), BUS_VIRTUAL);
    libevdev_enable_event_type(device.get(), EV_KEY);
    for (const unsigned int key : DEVICE_KEYS) {
        libevdev_enable_event_code(device.get(), EV_KEY, key, nullptr);
    }
    libevdev_enable_event_type(device.get(), EV_REL);
    for (const unsigned int axis : DEVICE_AXES) {
        libevdev_enable_event_code(device.get(), EV_REL, axis, nullptr);
    }
    return device;
}

}  // namespace

InputBackEndOpening UinputBackEnd::Open() {
    // Asked before any open: while no back end works the choice is made
    // again every few seconds, and beside a simulated device (umockdev's
    // preload) each failed open of a /dev path costs the program a slot that
    // is never given back, until the preload aborts it after about fifty.
    if (::access(UINPUT_NODE, R_OK | W_OK) != 0) {
        return {nullptr,
                "uinput unavailable: " + std::string(UINPUT_NODE) + ": " + ErrnoText(errno)};
    }
    const auto deviceTemplate = DeviceTemplate();
    if (!deviceTemplate) {
        return {nullptr, "uinput unavailable: out of memory"};
    }
    libevdev_uinput* device = nullptr;
    // Managed: libevdev opens /dev/uinput close-on-exec and closes it with
    // the device.
    const int result = libevdev_uinput_create_from_device(deviceTemplate.get(),
                                                          LIBEVDEV_UINPUT_OPEN_MANAGED, &device);
    // libevdev returns a negative errno, so -EACCES, for example, is reported with the text of
    // EACCES.
    if (result != 0) {
        return {nullptr,
                "uinput unavailable: " + std::string(UINPUT_NODE) + ": " + ErrnoText(-result)};
    }
    std::unique_ptr<UinputBackEnd> backEnd(new UinputBackEnd(device));
    std::string description = "uinput (virtual device \"" + std::string(UINPUT_DEVICE_NAME) + "\"";
    // For example: uinput (virtual device "Palmkey virtual input" at /dev/input/event5). The " at"
    // part is left out when no node exists.
    if (const auto node = backEnd->DeviceNode()) {
        description += " at " + *node;
    }
    description += ")";
    return {std::move(backEnd), std::move(description)};
}

InputResult UinputBackEnd::Emit(unsigned int type, unsigned int code, int value) {
    // If either write fails the result is Failed, and DesktopInputSynthesis then picks a back end
    // again.
    if (libevdev_uinput_write_event(device_.get(), type, code, value) != 0 ||
        libevdev_uinput_write_event(device_.get(), EV_SYN, SYN_REPORT, 0) != 0) {
        return InputResult::Failed;
    }
    return InputResult::Sent;
}

InputResult UinputBackEnd::Key(std::uint8_t virtualKey, bool release) {
    const SynthesisedKey* key = FindSynthesisedKey(virtualKey);
    if (key == nullptr) {
        return InputResult::NotSent;
    }
    // Value 1 is a press and 0 a release.
    return Emit(EV_KEY, key->evdevCode, release ? 0 : 1);
}

InputResult UinputBackEnd::RightClick() {
    // If the press is not sent, its result is returned and no release follows.
    const InputResult down = Emit(EV_KEY, BTN_RIGHT, 1);
    if (down != InputResult::Sent) {
        return down;
    }
    return Emit(EV_KEY, BTN_RIGHT, 0);
}

std::optional<std::string> UinputBackEnd::DeviceNode() const {
    const char* node = libevdev_uinput_get_devnode(device_.get());
    if (node == nullptr) {
        return std::nullopt;
    }
    return std::string(node);
}

}  // namespace zan::input

// The free function that the default openers of DesktopInputSynthesis call.
zan::InputBackEndOpening zan::OpenUinputBackEnd() {
    return input::UinputBackEnd::Open();
}
