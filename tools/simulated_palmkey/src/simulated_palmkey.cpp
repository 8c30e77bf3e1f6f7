/*
 * Builds fake devices on a umockdev testbed by writing text descriptions of sysfs entries, then
 * drives each /dev node through the master side of the pty behind it. Impl holds counters for
 * hidraw, hid, USB port and serial numbers, which only grow, along with the USB devices present
 * and how many HID interfaces each carries. AddHidDevice and AddSerialPort write each entry before
 * its parents and add them in one call; HID devices then get read boundaries on their pty.
 * WriteReport and ReadFromHost use the same master descriptor, and Unplug hangs readers up before
 * removing entries child first.
 */
#include "simulated_palmkey/simulated_palmkey.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "platform/unique_fd.h"

namespace zan::test {
namespace {

constexpr const char* USB_BUS_PATH = "/sys/devices/pci0000:00/0000:00:14.0/usb1";
constexpr int HIDRAW_MAJOR = 241;
// This id is used both in the descriptor that declares report ids and as the first byte of any
// report built with ids.
constexpr std::uint8_t PALMKEY_REPORT_ID = 1;

// std::endl flushes the message before abort ends the process. Testbed setup failures end here
// rather than returning an error.
[[noreturn]] void Fail(const std::string& what) {
    std::cerr << "simulated device bed: " << what << std::endl;
    std::abort();
}

// With report ids, the report-id item goes right after the collection opens and before the field
// items, so it applies to both the input and the output report.
std::vector<std::uint8_t> VendorDescriptor(bool withReportIds) {
    std::vector<std::uint8_t> descriptor = {
        0x06, 0x00, 0xFF,  // usage page (vendor 0xFF00)
        0x09, 0x01,        // usage 1
        0xA1, 0x01,        // collection (application)
    };
    if (withReportIds) {
        descriptor.insert(descriptor.end(), {0x85, PALMKEY_REPORT_ID});
    }
    descriptor.insert(descriptor.end(), {
                                            0x15, 0x00,        // logical minimum 0
                                            0x26, 0xFF, 0x00,  // logical maximum 255
                                            0x75, 0x08,        // report size 8
                                            0x95, 0x3F,        // report count 63
                                            0x09, 0x02,        // usage 2
                                            0x81, 0x02,        // input (data, variable)
                                            0x09, 0x03,        // usage 3
                                            0x91, 0x02,        // output (data, variable)
                                            0xC0,              // end collection
                                        });
    return descriptor;
}

// Writes two uppercase digits per byte, high nibble first, with no separators: {0x05, 0xA1}
// becomes "05A1". It is used for the report descriptor on the H: line.
std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

// Produces four uppercase hex digits, zero-padded: 0x0403 gives "0403" and 0xabc gives "0ABC".
// Hex4Lower gives "0abc" instead, for the USB idVendor and idProduct attributes.
std::string Hex4(std::uint16_t value) {
    std::ostringstream text;
    text << std::uppercase << std::hex << std::setw(4) << std::setfill('0') << value;
    return text.str();
}

std::string Hex4Lower(std::uint16_t value) {
    std::ostringstream text;
    text << std::hex << std::setw(4) << std::setfill('0') << value;
    return text.str();
}

// The testbed wants paths without the leading /sys in descriptions.
std::string WithoutSysPrefix(const std::string& syspath) {
    // Drops the first four characters, so "/sys/devices/x" becomes "/devices/x". Callers pass
    // paths built under /sys.
    return syspath.substr(4);
}

}  // namespace

std::vector<std::uint8_t> PalmkeyReportDescriptor() {
    return VendorDescriptor(false);
}

std::vector<std::uint8_t> PalmkeyReportDescriptorWithReportIds() {
    return VendorDescriptor(true);
}

std::vector<std::uint8_t> KeyboardReportDescriptor() {
    return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,
            0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08,
            0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91,
            0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
            0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};
}

// The report starts as 63 zeros with key and kind in bytes 0 and 1. Inserting the id at the front
// shifts them to bytes 1 and 2 and makes 64 bytes, the inputReportSize that AddPalmkey sets with
// ids.
std::vector<std::uint8_t> PalmkeyInputReport(std::uint8_t keyField, std::uint8_t kind,
                                             bool withReportIds) {
    std::vector<std::uint8_t> report(PALMKEY_REPORT_SIZE, 0);
    report[0] = keyField;
    report[1] = kind;
    if (withReportIds) {
        report.insert(report.begin(), PALMKEY_REPORT_ID);
    }
    return report;
}

// The counters start so that the first devices get hidraw0, hid number 0001, USB port 1-1, ttyUSB0
// and ttyS0. None is ever decremented, so unplugging never frees a number.
struct SimulatedDeviceBed::Impl {
    UMockdevTestbed* testbed = nullptr;
    int nextHidraw = 0;
    int nextHidDevice = 1;
    int nextUsbPort = 1;
    int nextUsbSerial = 0;
    int nextPlatformSerial = 0;
    // Interfaces per USB device, so that its entry goes when the last does.
    std::map<std::string, int> interfacesOfUsbDevice;
    // Holds the USB device paths whose entry exists in the testbed. AddHidDevice writes a USB
    // device record only for paths not in this set, so a second interface on the same port reuses
    // the existing entry.
    std::set<std::string> presentUsbDevices;

    // umockdev_testbed_add_from_string reports failure through GError. The message is copied
    // before g_clear_error frees it, then Fail aborts, so callers never continue after a failed
    // add.
    void AddFromString(const std::string& description) {
        GError* error = nullptr;
        if (umockdev_testbed_add_from_string(testbed, description.c_str(), &error) == FALSE) {
            std::string message = error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            Fail("cannot add device: " + message);
        }
    }
};

// The testbed is created before umockdev_in_mock_environment is asked, and it is released again
// before aborting when the answer is no.
SimulatedDeviceBed::SimulatedDeviceBed() : impl_(std::make_unique<Impl>()) {
    impl_->testbed = umockdev_testbed_new();
    if (umockdev_in_mock_environment() == FALSE) {
        g_object_unref(impl_->testbed);
        Fail("not running under umockdev's preload; start the program with umockdev-wrapper");
    }
}

SimulatedDeviceBed::~SimulatedDeviceBed() {
    g_object_unref(impl_->testbed);
}

SimulatedHidDevice SimulatedDeviceBed::AddHidDevice(const SimulatedHidSpec& spec) {
    SimulatedHidDevice device;
    // Port 0 in the spec takes the next free port. An explicit port moves the counter past it, so
    // giving port 5 while the counter is 2 makes later automatic ports start at 6 and never land
    // on 5.
    device.usbPort = spec.usbPort != 0 ? spec.usbPort : impl_->nextUsbPort++;
    if (device.usbPort >= impl_->nextUsbPort) {
        impl_->nextUsbPort = device.usbPort + 1;
    }
    const int hidraw = impl_->nextHidraw++;
    const int hidNumber = impl_->nextHidDevice++;
    // Paths nest as USB device 1-P, interface 1-P:1.I, hid device 0003:VVVV:PPPP.NNNN, then
    // hidraw/hidrawN. For the first automatic device these are 1-1, 1-1:1.0, number 0001 and
    // hidraw0.
    const std::string port = "1-" + std::to_string(device.usbPort);
    device.usbSyspath = std::string(USB_BUS_PATH) + "/" + port;
    const std::string interfacePath =
        device.usbSyspath + "/" + port + ":1." + std::to_string(spec.interfaceNumber);
    const std::string hidName = "0003:" + Hex4(spec.vendorId) + ":" + Hex4(spec.productId) + "." +
                                Hex4(static_cast<std::uint16_t>(hidNumber));
    device.hidSyspath = interfacePath + "/" + hidName;
    device.sysname = "hidraw" + std::to_string(hidraw);
    device.hidrawSyspath = device.hidSyspath + "/hidraw/" + device.sysname;
    device.devnode = "/dev/" + device.sysname;

    std::ostringstream description;
    // Records are written child first and separated by blank lines. The doubled backslash leaves a
    // literal backslash-n in the text, so the dev attribute's value ends with a newline as a sysfs
    // dev file does. MINOR and dev both use the hidraw number.
    description << "P: " << WithoutSysPrefix(device.hidrawSyspath) << "\n"
                << "N: " << device.sysname << "\n"
                << "E: DEVNAME=" << device.devnode << "\n"
                << "E: MAJOR=" << HIDRAW_MAJOR << "\nE: MINOR=" << hidraw << "\n"
                << "E: SUBSYSTEM=hidraw\n"
                << "A: dev=" << HIDRAW_MAJOR << ":" << hidraw << "\\n\n\n";
    // HID_ID puts bus 0003 first and pads each id to eight hex digits with a leading 0000. The
    // report descriptor goes on an H: line as hex digits, which is how the description format
    // carries binary attributes.
    description << "P: " << WithoutSysPrefix(device.hidSyspath) << "\n"
                << "E: DRIVER=hid-generic\n"
                << "E: HID_ID=0003:0000" << Hex4(spec.vendorId) << ":0000" << Hex4(spec.productId)
                << "\n"
                << "E: HID_NAME=Simulated " << Hex4(spec.vendorId) << ":" << Hex4(spec.productId)
                << "\n"
                << "E: SUBSYSTEM=hid\n"
                << "H: report_descriptor=" << Hex(spec.reportDescriptor) << "\n\n";
    description << "P: " << WithoutSysPrefix(interfacePath) << "\n"
                << "E: DEVTYPE=usb_interface\nE: DRIVER=usbhid\nE: SUBSYSTEM=usb\n"
                << "A: bInterfaceClass=03\nA: bInterfaceNumber=0" << spec.interfaceNumber << "\n\n";
    // The USB device record is written only when the path is not yet present. Its PRODUCT value
    // uses std::hex without padding, so 0x0403 prints as 403, and std::dec is restored before the
    // trailing 100.
    if (impl_->presentUsbDevices.count(device.usbSyspath) == 0) {
        description << "P: " << WithoutSysPrefix(device.usbSyspath) << "\n"
                    << "E: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\n"
                    << "E: PRODUCT=" << std::hex << spec.vendorId << "/" << spec.productId
                    << std::dec << "/100\n"
                    << "A: idVendor=" << Hex4Lower(spec.vendorId) << "\n"
                    << "A: idProduct=" << Hex4Lower(spec.productId) << "\n\n";
        impl_->presentUsbDevices.insert(device.usbSyspath);
    }
    // The node must exist before KeepReportBoundaries asks the testbed for its descriptor, so both
    // steps below follow the add.
    impl_->AddFromString(description.str());
    ++impl_->interfacesOfUsbDevice[device.usbSyspath];
    KeepReportBoundaries(device, spec.inputReportSize);
    return device;
}

SimulatedHidDevice SimulatedDeviceBed::AddPalmkey(bool withReportIds) {
    SimulatedHidSpec spec;
    if (withReportIds) {
        spec.reportDescriptor = PalmkeyReportDescriptorWithReportIds();
        // With report ids the kernel hands out the id byte too, so boundaries are set at 64 bytes
        // rather than 63.
        spec.inputReportSize = PALMKEY_REPORT_SIZE + 1;
    }
    return AddHidDevice(spec);
}

void SimulatedDeviceBed::Unplug(const SimulatedHidDevice& device) {
    HangUpReaders(device.sysname, device.devnode);
    // The kernel announces the node's removal first, while its parents still
    // exist; umockdev's removal itself sends nothing.
    RemoveEntry(device.hidrawSyspath);
    RemoveEntry(device.hidSyspath);
    // operator[] reads a USB path the map does not know as 0, and the decrement takes it below
    // zero, so it is treated as the last interface. Reaching zero clears both records and removes
    // the USB entry, so a later device on that port writes the USB record again.
    int& interfaces = impl_->interfacesOfUsbDevice[device.usbSyspath];
    if (--interfaces <= 0) {
        impl_->interfacesOfUsbDevice.erase(device.usbSyspath);
        impl_->presentUsbDevices.erase(device.usbSyspath);
        RemoveEntry(device.usbSyspath);
    }
}

void SimulatedDeviceBed::KeepReportBoundaries(const SimulatedHidDevice& device,
                                              std::size_t reportSize) {
    // Terminal settings made on the master side apply to the node (the
    // slave side): with VMIN at the report size and no VTIME, n_tty wakes
    // readers only for whole reports.
    const int master = umockdev_testbed_get_dev_fd(impl_->testbed, device.devnode.c_str());
    termios settings{};
    // A negative descriptor means the testbed does not know the node. Either that or a failing
    // tcgetattr aborts, because the node would otherwise lack report boundaries.
    if (master < 0 || ::tcgetattr(master, &settings) != 0) {
        Fail("cannot reach the node of " + device.sysname);
    }
    // Example: reportSize 63 gives VMIN 63 and 64 gives 64. A size of 0 is raised to 1, which lets
    // every byte through alone, and sizes above 255 stop at 255, since c_cc entries are single
    // bytes.
    constexpr std::size_t LARGEST_VMIN = 255;
    settings.c_cc[VMIN] = static_cast<cc_t>(std::clamp<std::size_t>(reportSize, 1, LARGEST_VMIN));
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(master, TCSANOW, &settings) != 0) {
        Fail("cannot set report boundaries on " + device.sysname);
    }
}

// The remove uevent is sent for the path before its entry is deleted. Unplug calls this once per
// entry, child first.
void SimulatedDeviceBed::RemoveEntry(const std::string& syspath) {
    umockdev_testbed_uevent(impl_->testbed, syspath.c_str(), "remove");
    umockdev_testbed_remove_device(impl_->testbed, syspath.c_str());
}

void SimulatedDeviceBed::HangUpReaders(const std::string& sysname, const std::string& devnode) {
    // The node is a pty that outlives the removal; hanging it up gives every
    // open reader what an unplugged hidraw node gives: POLLHUP|POLLERR and a
    // failing read. The preload answers ioctls on /dev nodes itself, so the
    // pty is opened by its own name and the ioctl goes to the kernel directly.
    std::array<char, 256> ptyName{};
    const std::string link = RootDir() + "/dev/" + sysname;
    // readlink does not terminate its result, but reading at most size - 1 bytes into the zeroed
    // array leaves a terminating zero. A node without a link, or one whose pty will not open, is
    // skipped without a message.
    if (::readlink(link.c_str(), ptyName.data(), ptyName.size() - 1) <= 0) {
        return;
    }
    const zan::UniqueFd pty(::open(ptyName.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!pty.valid()) {
        return;
    }
    // A failure is only reported on stderr, and Unplug still goes on to remove the entries.
    if (::syscall(SYS_ioctl, pty.get(), TIOCVHANGUP, 0) != 0) {
        std::cerr << "simulated device bed: cannot hang up " << devnode << std::endl;
    }
}

SimulatedSerialPort SimulatedDeviceBed::AddSerialPort(const SimulatedSerialSpec& spec) {
    constexpr int USB_SERIAL_MAJOR = 188;
    constexpr int PLATFORM_SERIAL_MAJOR = 4;
    constexpr int FIRST_PLATFORM_SERIAL_MINOR = 64;
    SimulatedSerialPort port;
    std::ostringstream description;
    int major = 0;
    int minor = 0;
    std::string parents;
    // A USB serial port takes a fresh port from the same counter as HID devices, so serial and HID
    // devices never share a port number. The port is marked present.
    if (spec.onUsb) {
        major = USB_SERIAL_MAJOR;
        minor = impl_->nextUsbSerial++;
        port.sysname = "ttyUSB" + std::to_string(minor);
        const std::string usbPort = "1-" + std::to_string(impl_->nextUsbPort++);
        port.usbSyspath = std::string(USB_BUS_PATH) + "/" + usbPort;
        const std::string interfacePath = port.usbSyspath + "/" + usbPort + ":1.0";
        port.syspath = interfacePath + "/" + port.sysname + "/tty/" + port.sysname;
        parents =
            "P: " + WithoutSysPrefix(interfacePath + "/" + port.sysname) +
            "\nE: SUBSYSTEM=usb-serial\nE: DRIVER=ftdi_sio\n\n" +
            "P: " + WithoutSysPrefix(interfacePath) +
            "\nE: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\nA: bInterfaceNumber=00\n\n" +
            "P: " + WithoutSysPrefix(port.usbSyspath) +
            "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nA: idVendor=" + Hex4Lower(spec.vendorId) +
            "\nA: idProduct=" + Hex4Lower(spec.productId) + "\n\n";
        impl_->presentUsbDevices.insert(port.usbSyspath);
    } else {
        major = PLATFORM_SERIAL_MAJOR;
        const int index = impl_->nextPlatformSerial++;
        // Platform ports take minors from 64 upward: the first is ttyS0 with dev 4:64 and the
        // second is ttyS1 with 4:65. The first USB port is ttyUSB0 with dev 188:0.
        minor = FIRST_PLATFORM_SERIAL_MINOR + index;
        port.sysname = "ttyS" + std::to_string(index);
        port.syspath = "/sys/devices/platform/serial8250/tty/" + port.sysname;
        parents = "P: /devices/platform/serial8250\nE: SUBSYSTEM=platform\n\n";
    }
    port.devnode = "/dev/" + port.sysname;
    description << "P: " << WithoutSysPrefix(port.syspath) << "\nN: " << port.sysname
                << "\nE: DEVNAME=" << port.devnode << "\nE: SUBSYSTEM=tty\n";
    if (spec.onUsb) {
        // As udev's rules add them to nodes on USB devices.
        description << "E: ID_VENDOR_ID=" << Hex4Lower(spec.vendorId)
                    << "\nE: ID_MODEL_ID=" << Hex4Lower(spec.productId) << "\n";
    }
    // The tty record comes first and the parent records follow it, the same child-first order
    // AddHidDevice uses.
    description << "A: dev=" << major << ":" << minor << "\\n\n\n" << parents;
    impl_->AddFromString(description.str());
    return port;
}

// A platform port has an empty usbSyspath, so only its tty entry is removed. For a USB port, the
// USB device entry is also removed and dropped from presentUsbDevices.
void SimulatedDeviceBed::Unplug(const SimulatedSerialPort& port) {
    HangUpReaders(port.sysname, port.devnode);
    RemoveEntry(port.syspath);
    if (!port.usbSyspath.empty()) {
        impl_->presentUsbDevices.erase(port.usbSyspath);
        RemoveEntry(port.usbSyspath);
    }
}

// The uevent is sent for the hidraw entry only, not for its hid or USB parents, and the entry
// itself is left unchanged.
void SimulatedDeviceBed::SendUevent(const SimulatedHidDevice& device, const std::string& action) {
    umockdev_testbed_uevent(impl_->testbed, device.hidrawSyspath.c_str(), action.c_str());
}

bool SimulatedDeviceBed::WriteReport(const SimulatedHidDevice& device,
                                     std::span<const std::uint8_t> report) {
    // Bytes written to the master descriptor are what readers of /dev/hidrawN receive. A node the
    // testbed does not know gives a negative descriptor, and the method returns false.
    const int fd = umockdev_testbed_get_dev_fd(impl_->testbed, device.devnode.c_str());
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    // A partial write continues from where it stopped, and EINTR retries. Any other error, or a
    // write of zero bytes, returns false, possibly after part of the report went out.
    while (written < report.size()) {
        const ssize_t result = ::write(fd, report.data() + written, report.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

bool SimulatedDeviceBed::WriteKey(const SimulatedHidDevice& device, std::uint8_t keyField,
                                  std::uint8_t kind, bool withReportIds) {
    return WriteReport(device, PalmkeyInputReport(keyField, kind, withReportIds));
}

std::vector<std::uint8_t> SimulatedDeviceBed::ReadFromHost(const SimulatedHidDevice& device,
                                                           std::size_t most, int timeoutMs) {
    // The master descriptor also carries what the host wrote to the node. Only one read is made
    // after poll reports POLLIN, so the result can be shorter than an output report or hold
    // several, up to most bytes. A timeout, an error or a hang-up without data gives an empty
    // vector; timeoutMs follows poll, so 0 checks once and a negative value waits without limit.
    const int fd = umockdev_testbed_get_dev_fd(impl_->testbed, device.devnode.c_str());
    std::vector<std::uint8_t> bytes(most);
    pollfd watched{fd, POLLIN, 0};
    if (fd < 0 || ::poll(&watched, 1, timeoutMs) != 1 || (watched.revents & POLLIN) == 0) {
        return {};
    }
    const ssize_t count = ::read(fd, bytes.data(), bytes.size());
    bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return bytes;
}

std::string SimulatedDeviceBed::RootDir() const {
    // The root folder comes back as a newly allocated string, which g_free releases after it is
    // copied. A null result gives an empty string.
    gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
    std::string result = root != nullptr ? root : "";
    g_free(root);
    return result;
}

}  // namespace zan::test
