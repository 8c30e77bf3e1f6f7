#pragma once
// The local actions the service runs until the desktop actions take over:
// the volume keys (actions 1 and 2) run the volume step, every other local
// action does nothing. The step is injected as the desktop actions take it.

#include <cstdint>
#include <functional>
#include <utility>

#include "action_dispatch.h"
#include "local_actions.h"

class VolumeOnlyActions final : public NoLocalActions {
public:
    // Called on the reader thread with (true, 1) or (false, 2).
    using VolumeStepFunction = std::function<void(bool up, std::int32_t code)>;

    explicit VolumeOnlyActions(VolumeStepFunction volumeStep)
        : volumeStep_(std::move(volumeStep)) {}

    void VolumeUp() override { volumeStep_(true, static_cast<std::int32_t>(ActionCode::VolumeUp)); }
    void VolumeDown() override {
        volumeStep_(false, static_cast<std::int32_t>(ActionCode::VolumeDown));
    }

private:
    VolumeStepFunction volumeStep_;
};
