#pragma once
// The HID path search shared by Devscout and Commlink: the first present
// hidraw device, in sysfs-path order, whose HID ids match. Reads ids from
// the parent hid device's HID_ID property, so it needs no access to the
// node itself.

#include <cstdint>
#include <map>
#include <string>

#include "class_devices.h"
#include "hid_ids.h"
#include "platform/udev_handles.h"

namespace zan::devscout {

struct HidrawSearchResult {
    enum class Status { Found, NotFound, Failed };
    Status status = Status::NotFound;
    std::string devnode;  // /dev/hidrawN when Found, else empty
};

// The search for a caller that repeats it (the service polls every
// second): one udev context and one open hidraw class folder for the
// object's life, and the syspath, ids and node of every device it has met,
// by its class entry. A search reads the class folder and asks udev only
// about entries it has not met; what it keeps never goes stale, as an
// entry stands for one device (class_devices.h). Devices no longer listed
// are forgotten. One thread at a time.
class HidrawSearch {
public:
    // Failed means the search could not run (no udev context, the class
    // folder unreadable, out of memory); never throws.
    HidrawSearchResult Find(std::uint32_t vendorId, std::uint32_t productId);

private:
    struct KnownNode {
        std::string syspath;
        HidIds ids;
        std::string devnode;
    };

    HidrawSearchResult Search(std::uint32_t vendorId, std::uint32_t productId);
    const KnownNode* Learn(const ClassEntry& entry);

    UdevContext context_;
    ClassFolder folder_{"hidraw"};
    std::map<ClassEntry, KnownNode> known_;
};

// One search on a fresh HidrawSearch: nothing is kept between calls.
HidrawSearchResult FindHidrawNode(std::uint32_t vendorId, std::uint32_t productId);

}  // namespace zan::devscout
