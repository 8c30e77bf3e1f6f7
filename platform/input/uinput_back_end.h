#pragma once
// The uinput back end: one virtual device with exactly the keys and buttons
// the actions send, plus what udev and libinput need to take it for a
// keyboard and a mouse (relative X/Y, a left button). A key is its down or
// up event followed by SYN_REPORT; the click carries no motion, so it lands
// where the pointer is.

#include <libevdev/libevdev-uinput.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/input_synthesis.h"

namespace zan::input {

// The device's name as udev and libinput show it.
inline constexpr const char* UINPUT_DEVICE_NAME = "Palmkey virtual input";

class UinputBackEnd final : public InputBackEnd {
public:
    // The device, or nullptr and the reason.
    static InputBackEndOpening Open();

    InputResult Key(std::uint8_t virtualKey, bool release) override;
    InputResult RightClick() override;

    // /dev/input/eventN of the device once the kernel has made it; nullopt
    // where no evdev node exists (the evdev module missing).
    std::optional<std::string> DeviceNode() const;

private:
    struct DeviceDeleter {
        void operator()(libevdev_uinput* device) const { libevdev_uinput_destroy(device); }
    };
    explicit UinputBackEnd(libevdev_uinput* device) : device_(device) {}
    InputResult Emit(unsigned int type, unsigned int code, int value);

    std::unique_ptr<libevdev_uinput, DeviceDeleter> device_;
};

}  // namespace zan::input
