#pragma once
// DeviceEventSource for tests: events queued by hand, an overflow reported
// on demand, and a list of present devices set by hand; counts the
// identities read. One thread.

#include <deque>
#include <map>
#include <utility>

#include "device_events.h"

namespace zan::devscout {

class FakeDeviceEvents final : public DeviceEventSource {
public:
    // The devices present, by syspath; nullopt: they cannot be listed.
    using Devices = std::map<std::string, DeviceIdentity>;

    explicit FakeDeviceEvents(std::string subsystem = "hidraw", bool removalShowsIdentity = false)
        : subsystem_(std::move(subsystem)), removalShowsIdentity_(removalShowsIdentity) {}

    void Queue(DeviceEvent event) { queue_.push_back({Status::Event, std::move(event)}); }
    // Reported where it stands in the queue, as a socket reports the loss.
    void QueueOverflow() { queue_.push_back({Status::Overflow, {}}); }
    void SetPresent(std::optional<Devices> present) { present_ = std::move(present); }
    std::size_t Waiting() const { return queue_.size(); }
    int IdentitiesRead() const { return identitiesRead_; }

    Received Receive() override {
        if (queue_.empty()) {
            return {Status::Nothing, {}};
        }
        Received next = std::move(queue_.front());
        queue_.pop_front();
        return next;
    }
    std::optional<std::vector<std::string>> List() override {
        if (!present_) {
            return std::nullopt;
        }
        std::vector<std::string> syspaths;
        for (const auto& [syspath, identity] : *present_) {
            syspaths.push_back(syspath);
        }
        return syspaths;
    }
    DeviceIdentity IdentityOf(const std::string& syspath) override {
        ++identitiesRead_;
        if (present_) {
            if (const auto found = present_->find(syspath); found != present_->end()) {
                return found->second;
            }
        }
        return {DeviceIdentity::Bus::None, 0, 0, subsystem_,
                syspath.substr(syspath.rfind('/') + 1)};
    }
    bool RemovalShowsIdentity() const override { return removalShowsIdentity_; }

private:
    std::string subsystem_;
    bool removalShowsIdentity_;
    std::deque<Received> queue_;
    std::optional<Devices> present_ = Devices{};
    int identitiesRead_ = 0;
};

}  // namespace zan::devscout
