#pragma once
// What a device-notice registration needs from udev: the next event of its
// subsystem, the devices of that subsystem present now, and a device's
// identity. The real source is a udev monitor (Devscout's device notices);
// FakeDeviceEvents (fake_device_events.h) stands in for it in tests.

#include <optional>
#include <string>
#include <vector>

#include "notice_name.h"

namespace zan::devscout {

struct DeviceEvent {
    enum class Action { Add, Remove, Other };
    Action action = Action::Other;
    std::string syspath;
    // As far as the event itself still shows it: at removal, the parents
    // that carry the ids may already be gone.
    DeviceIdentity identity;
};

class DeviceEventSource {
public:
    enum class Status {
        Event,     // event holds the next event
        Nothing,   // no event is waiting
        Overflow,  // events were lost since the last call: the buffer ran full
    };
    struct Received {
        Status status = Status::Nothing;
        DeviceEvent event;
    };

    virtual ~DeviceEventSource() = default;

    // Never blocks.
    virtual Received Receive() = 0;
    // The syspaths of the devices present now, sorted; nullopt when they
    // could not be listed. Cheap: reads no device's identity.
    virtual std::optional<std::vector<std::string>> List() = 0;
    // A device's identity, read now: whole while the device is present, its
    // subsystem and sysname only once it has gone.
    virtual DeviceIdentity IdentityOf(const std::string& syspath) = 0;
    // Whether a removal event still shows its device's identity (the node's
    // own properties carry its ids, as udev puts a USB tty's there). Where
    // it does not (a hidraw node's ids are its hid parent's, gone first),
    // identities must be read while the devices are present.
    virtual bool RemovalShowsIdentity() const = 0;
};

}  // namespace zan::devscout
