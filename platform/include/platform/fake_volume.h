#pragma once
// In-memory volume back ends for unit tests. Like the real ones they are
// used by one thread at a time. Each is set up by its public fields and
// records what was asked of it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/volume.h"

namespace zan {

// A sound server with one default output at `level` percent. `status`
// other than Done makes every call fail that way without touching the level.
class FakeEndpointVolume : public EndpointVolume {
public:
    struct RuleCall {
        std::int64_t present = 0;
        std::int64_t chosen = 0;
        friend bool operator==(const RuleCall&, const RuleCall&) = default;
    };

    EndpointStatus status = EndpointStatus::Done;
    std::int64_t level = 0;
    bool refuseWrites = false;

    int connects = 0;
    int steps = 0;
    std::vector<RuleCall> ruleCalls;

    EndpointStatus Connect() override {
        ++connects;
        return status == EndpointStatus::NoDevice ? EndpointStatus::Done : status;
    }

    EndpointStepResult Step(const EndpointLevelRule& rule) override {
        ++steps;
        if (status != EndpointStatus::Done) {
            return {status, std::nullopt};
        }
        const std::int64_t chosen = rule(level);
        ruleCalls.push_back({level, chosen});
        if (chosen != level && refuseWrites) {
            return {EndpointStatus::Refused, level};
        }
        level = chosen;
        return {EndpointStatus::Done, level};
    }
};

// A mixer element; nullopt `element` is a card without one. `failReads`
// makes Read fail while the element is there.
class FakeMixerVolume : public MixerVolume {
public:
    std::optional<MixerReading> element;
    bool failReads = false;
    bool failWrites = false;

    int reads = 0;
    std::vector<std::int64_t> writes;

    std::optional<MixerReading> Read() override {
        ++reads;
        if (failReads) {
            return std::nullopt;
        }
        return element;
    }

    bool Write(std::int64_t value) override {
        writes.push_back(value);
        if (!element || failWrites) {
            return false;
        }
        element->value = std::clamp(value, element->minimum, element->maximum);
        return true;
    }
};

}  // namespace zan
