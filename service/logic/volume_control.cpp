/*
 * Carries out one volume key press: wait, read one snapshot of the configuration, step the sound
 * server's output or, when no server answers, the ALSA mixer, store the popup text, then ask the
 * service window for the popup. Each call chooses the back end anew, so a server that starts or
 * stops between presses is followed. The outcome records what happened for the log line that
 * DescribeVolumeStep builds.
 */
#include "volume_control.h"

#include "service_constants.h"
#include "volume_levels.h"

const char* VolumeBackEndName(VolumeBackEnd backEnd) {
    switch (backEnd) {
        case VolumeBackEnd::SoundServer:
            return "sound server";
        case VolumeBackEnd::Mixer:
            return "ALSA mixer";
        case VolumeBackEnd::None:
            return "none";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

// The endpoint status is named only when it is not Done, e.g. "volume up: sound server (NoServer):
// 0 %"; a mixer step that failed to write reads "ALSA mixer (not written)".
std::string DescribeVolumeStep(bool up, const VolumeStepOutcome& outcome) {
    std::string line = up ? "volume up: " : "volume down: ";
    switch (outcome.backEnd) {
        case VolumeBackEnd::SoundServer:
            line += "sound server";
            if (outcome.endpointStatus != zan::EndpointStatus::Done) {
                line += std::string(" (") + zan::EndpointStatusName(outcome.endpointStatus) + ")";
            }
            break;
        case VolumeBackEnd::Mixer:
            line += outcome.mixerWritten ? "ALSA mixer" : "ALSA mixer (not written)";
            break;
        case VolumeBackEnd::None:
            line += "no sound server and no ALSA mixer; nothing changed";
            break;
    }
    line += ": " + std::to_string(outcome.level) + " %";
    if (!outcome.promptPosted) {
        line += " (no popup: the service window was not found)";
    }
    return line;
}

zan::EndpointStatus VolumeControl::CreateEndpointVolume() {
    return ports_.endpoint.Connect();
}

// The wait comes first, so a key press shows nothing for 500 ms. One snapshot serves both the
// offset and the prompt text, so the two always agree. The popup is requested whatever the back
// end did.
VolumeStepOutcome VolumeControl::VolumeStep(bool up, std::int32_t code) {
    ports_.sleep.SleepFor(VOLUME_STEP_WAIT);
    const auto config = ports_.config.Snapshot();
    VolumeStepOutcome outcome = StepBackEnd(VolumeChange(up, *config));
    ports_.config.SetVolumeText(VolumeText(config->volumePrompt, outcome.level));
    outcome.promptPosted = PostVolumePrompt(code);
    return outcome;
}

VolumeStepOutcome VolumeControl::StepBackEnd(std::int64_t change) {
    const zan::EndpointStepResult stepped = ports_.endpoint.Step(
        [change](std::int64_t present) { return NextEndpointLevel(present, change); });
    // Only NoServer falls back to the mixer; any other failure stays with the sound server and
    // reports level 0.
    if (stepped.status == zan::EndpointStatus::NoServer) {
        return MixerStep(change);
    }
    VolumeStepOutcome outcome;
    outcome.backEnd = VolumeBackEnd::SoundServer;
    outcome.endpointStatus = stepped.status;
    // A step that read no level back shows 0.
    outcome.level = stepped.level.value_or(0);
    return outcome;
}

VolumeStepOutcome VolumeControl::MixerStep(std::int64_t change) {
    VolumeStepOutcome outcome;
    // Without a reading there is no base to step from: writing anyway would
    // jump to an extreme.
    const auto reading = ports_.mixer.Read();
    if (!reading) {
        return outcome;
    }
    outcome.backEnd = VolumeBackEnd::Mixer;
    const std::int64_t target = NextMixerLevel(MixerPercent(*reading), change);
    outcome.mixerWritten = ports_.mixer.Write(MixerValueFor(*reading, target));
    // Read afresh: the level shown is the element's, whatever the write did.
    const auto after = ports_.mixer.Read();
    // A failed second read shows 0 even when the write succeeded.
    outcome.level = after ? MixerPercent(*after) : 0;
    return outcome;
}

// False when the window is missing or the post fails; the key code travels as lParam so the popup
// knows its kind.
bool VolumeControl::PostVolumePrompt(std::int32_t code) {
    const auto window = ports_.windows.FindWindow(SERVICE_WINDOW_CLASS, SERVICE_WINDOW_TITLE);
    return window && ports_.windows.PostMessage(*window, {MSG_SHOW_PROMPT, 0, code});
}
