#pragma once
// The volume keys (actions 1 and 2): one step of the system's playback
// volume, then the request for the volume popup.
//
// VolumeStep(up, code), on the reader thread, holding it up throughout:
//   1. wait VOLUME_STEP_WAIT (500 ms) through the SleepPort;
//   2. change := +volOffsetDn for a step up, -volOffsetUp for a step down
//      (crossed on purpose), in 64 bits;
//   3. the back end, chosen anew on every step:
//      - a sound server answers: its default output steps from its present
//        level (NextEndpointLevel) and the level is the one read back; a
//        server that is stopped or too slow is given up when the endpoint's
//        bound runs out, and the level is 0, as for a server without an
//        output (the mixer is not tried: on such desktops ALSA's default
//        device leads to that same server);
//      - no server answers: the ALSA mixer steps from its present value,
//        scaled to the element's range, and the level is read afresh; a
//        failed read writes nothing;
//      - neither: nothing changes and the level is 0;
//   4. volumeText := volumePrompt followed by the level in decimal, handed
//      to the popup through ButtonConfigStore::SetVolumeText;
//   5. MSG_SHOW_PROMPT (wParam 0, lParam code) to the service's own window
//      ("#32770" / "ZanDriverSrv"), whatever step 3 did; when no such window
//      exists nothing is shown.
//
// Threads: CreateEndpointVolume on the main thread before any reader runs;
// VolumeStep on one thread at a time (the reader). The back ends follow
// platform/volume.h; the store and the window system may be used from any
// thread.

#include <chrono>
#include <cstdint>
#include <string>

#include "button_config.h"
#include "platform/volume.h"
#include "platform/window_system.h"
#include "sleep_port.h"

inline constexpr std::chrono::milliseconds VOLUME_STEP_WAIT{500};

enum class VolumeBackEnd {
    SoundServer,  // a server answered (whatever became of the step)
    Mixer,        // no server; the mixer was read
    None,         // no server, and no mixer could be read
};

const char* VolumeBackEndName(VolumeBackEnd backEnd);

// What a step did, for the service's log and for tests.
struct VolumeStepOutcome {
    VolumeBackEnd backEnd = VolumeBackEnd::None;
    zan::EndpointStatus endpointStatus = zan::EndpointStatus::NoServer;
    bool mixerWritten = false;
    std::int64_t level = 0;  // as shown in volumeText
    bool promptPosted = false;
};

// One line for a person, e.g. "volume up: sound server: 50 %".
std::string DescribeVolumeStep(bool up, const VolumeStepOutcome& outcome);

// Everything a step reaches. All references must outlive the VolumeControl.
struct VolumePorts {
    zan::EndpointVolume& endpoint;
    zan::MixerVolume& mixer;
    zan::WindowSystem& windows;
    SleepPort& sleep;
    ButtonConfigStore& config;
};

class VolumeControl {
public:
    explicit VolumeControl(VolumePorts ports) : ports_(ports) {}

    // Connects to the sound server at start (main thread); a step connects
    // by itself when this failed or the server went away.
    zan::EndpointStatus CreateEndpointVolume();

    VolumeStepOutcome VolumeStep(bool up, std::int32_t code);

private:
    VolumeStepOutcome StepBackEnd(std::int64_t change);
    VolumeStepOutcome MixerStep(std::int64_t change);
    bool PostVolumePrompt(std::int32_t code);

    VolumePorts ports_;
};
