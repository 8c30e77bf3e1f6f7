#include "uhid_device.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace zan::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint16_t BUS_USB_ID = 0x03;
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(5);

[[noreturn]] void Fail(const std::string& what, int error = 0) {
    throw std::runtime_error("uhid device: " + what +
                             (error != 0 ? ": " + std::generic_category().message(error) : ""));
}

// Tells this device from earlier ones with the same ids, whose removal may
// still be under way.
std::string UniqueTag() {
    static std::atomic<unsigned> counter{0};
    return "zan-uhid-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

void WriteEvent(int fd, const uhid_event& event) {
    const ssize_t written = ::write(fd, &event, sizeof event);
    if (written != static_cast<ssize_t>(sizeof event)) {
        Fail("writing an event to /dev/uhid", written < 0 ? errno : EIO);
    }
}

bool UeventNames(const std::filesystem::path& uevent, const std::string& line) {
    std::ifstream file(uevent);
    std::string text;
    while (std::getline(file, text)) {
        if (text == line) {
            return true;
        }
    }
    return false;
}

// The node of the hidraw device whose HID parent carries `uniq`.
std::optional<std::string> FindHidrawNode(const std::string& uniq) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw", error)) {
        if (UeventNames(entry.path() / "device" / "uevent", "HID_UNIQ=" + uniq)) {
            return "/dev/" + entry.path().filename().string();
        }
    }
    return std::nullopt;
}

}  // namespace

UhidDevice::UhidDevice(const UhidDeviceSpec& spec, std::chrono::milliseconds timeout)
    : uhid_(::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK)), uniq_(UniqueTag()) {
    if (!uhid_) {
        Fail("cannot open /dev/uhid", errno);
    }
    if (spec.reportDescriptor.size() > HID_MAX_DESCRIPTOR_SIZE) {
        Fail("report descriptor too long");
    }
    uhid_event event{};
    event.type = UHID_CREATE2;
    auto& create = event.u.create2;
    std::strncpy(reinterpret_cast<char*>(create.name), spec.name.c_str(), sizeof create.name - 1);
    std::strncpy(reinterpret_cast<char*>(create.uniq), uniq_.c_str(), sizeof create.uniq - 1);
    create.rd_size = static_cast<std::uint16_t>(spec.reportDescriptor.size());
    create.bus = BUS_USB_ID;
    create.vendor = spec.vendorId;
    create.product = spec.productId;
    std::copy(spec.reportDescriptor.begin(), spec.reportDescriptor.end(), create.rd_data);
    WriteEvent(uhid_.get(), event);

    // The kernel adds the device in a worker; the node comes with it.
    const auto deadline = Clock::now() + timeout;
    while (true) {
        DrainKernelEvents();
        if (auto node = FindHidrawNode(uniq_); node && std::filesystem::exists(*node)) {
            hidrawNode_ = *node;
            return;
        }
        if (Clock::now() >= deadline) {
            Fail("no hidraw node appeared for " + spec.name);
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

UhidDevice::~UhidDevice() {
    if (!uhid_) {
        return;
    }
    uhid_event event{};
    event.type = UHID_DESTROY;
    // Closing destroys the device too; the explicit request only makes the
    // removal start before the close.
    [[maybe_unused]] const ssize_t ignored = ::write(uhid_.get(), &event, sizeof event);
}

void UhidDevice::SendInput(std::span<const std::uint8_t> report) {
    if (report.size() > UHID_DATA_MAX) {
        Fail("input report too long");
    }
    DrainKernelEvents();
    uhid_event event{};
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<std::uint16_t>(report.size());
    std::copy(report.begin(), report.end(), event.u.input2.data);
    WriteEvent(uhid_.get(), event);
}

void UhidDevice::DrainKernelEvents() {
    // Start, open, close and output events are of no interest, but a queue
    // left full makes the kernel drop further ones with a warning.
    uhid_event event{};
    while (::read(uhid_.get(), &event, sizeof event) > 0) {
    }
}

}  // namespace zan::test
