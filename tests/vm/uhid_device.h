#pragma once
// A HID device made through the kernel's /dev/uhid: to the kernel and every
// program it is a real device with a real hidraw node, which disappears
// when the object is destroyed (an unplug). Used by the tests that run in
// the test machine; the container kernel has no uhid.
//
// Errors (no /dev/uhid, a device the kernel will not bind) throw
// std::runtime_error with a message saying what failed. Not thread-safe.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace zan::test {

struct UhidDeviceSpec {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::vector<std::uint8_t> reportDescriptor;
    std::string name = "uhid test device";
};

class UhidDevice {
public:
    // Plugs the device in and returns once its hidraw node exists, at most
    // after `timeout`.
    UhidDevice(const UhidDeviceSpec& spec, std::chrono::milliseconds timeout);
    // Unplugs: the kernel removes the device and its node.
    ~UhidDevice();
    UhidDevice(UhidDevice&&) noexcept = default;
    UhidDevice& operator=(UhidDevice&&) noexcept = default;
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // /dev/hidrawN
    const std::string& HidrawNode() const { return hidrawNode_; }

    // Sends one input report as the device would: a reader of the node gets
    // exactly these bytes in one read (a report id first only when the
    // descriptor declares ids).
    void SendInput(std::span<const std::uint8_t> report);

private:
    void DrainKernelEvents();

    UniqueFd uhid_;
    std::string uniq_;
    std::string hidrawNode_;
};

}  // namespace zan::test
