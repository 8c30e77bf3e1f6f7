#pragma once
// A volume step on real back ends: VolumeControl with the sound server and
// the ALSA mixer of the test's choice, the wait on virtual time and the
// service window played by a fake, so that a test sees what the step posts.

#include <memory>

#include "fake_sleep_port.h"
#include "platform/fake_window_system.h"
#include "platform/volume.h"
#include "volume_control.h"

namespace sound_test {

// The back ends belong to the test and must outlive the rig.
struct VolumeStepRig {
    VolumeStepRig(zan::EndpointVolume& endpoint, zan::MixerVolume& mixer)
        : control({endpoint, mixer, windows, sleep, store}) {
        windows.AddWindow("#32770", "ZanDriverSrv");
        auto record = std::make_shared<ButtonConfig>();
        record->volumePrompt = L"Vol ";
        store.Publish(std::move(record));
    }

    zan::FakeWindowSystem windows;
    FakeSleepPort sleep;
    ButtonConfigStore store;
    VolumeControl control;
};

}  // namespace sound_test
