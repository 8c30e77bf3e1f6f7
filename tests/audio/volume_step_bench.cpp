// Time of one volume step's back-end work, without the 500 ms wait that
// precedes it: VolumeControl::VolumeStep with a sleep that returns at once,
// against a private test sound server this program starts and stops.
// Prints the median and the worst of each series; asserts nothing.
//
// Series: the sound server back end (libpulse), and the ALSA mixer back end
// through the pulse control plugin over the same server. Steps alternate up
// and down from 50 %, so that every one writes.
//
// usage: volume_step_bench [STEPS]   (default 50 per series)

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fake_volume.h"
#include "sound_test_client.h"
#include "volume_step_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double medianMs = 0;
    double worstMs = 0;
};

Figures Measure(sound_test::VolumeStepRig& rig, int steps) {
    std::vector<double> durationsMs;
    for (int index = 0; index < steps; ++index) {
        const bool up = index % 2 == 0;
        const auto started = Clock::now();
        rig.control.VolumeStep(up, up ? 1 : 2);
        durationsMs.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    std::sort(durationsMs.begin(), durationsMs.end());
    return {durationsMs[durationsMs.size() / 2], durationsMs.back()};
}

// The server's folder, removed with the server at the end.
class PrivateServer {
public:
    PrivateServer() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zan-volume-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        dir_ = pattern;
        const std::string server = "unix:" + (dir_ / "run" / "pulse" / "native").string();
        ::setenv("PULSE_SERVER", server.c_str(), 1);
        started_ = sound_test::StartServer();
    }
    ~PrivateServer() {
        if (!dir_.empty()) {
            sound_test::StopServer();
        }
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool started() const { return started_; }

private:
    std::filesystem::path dir_;
    bool started_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const PrivateServer server;
    if (!server.started()) {
        std::fprintf(stderr, "bench: the test sound server did not start\n");
        return 1;
    }

    auto endpoint = zan::MakeSoundServerVolume();
    zan::FakeMixerVolume unusedMixer;
    sound_test::VolumeStepRig serverRig{*endpoint, unusedMixer};
    if (serverRig.control.CreateEndpointVolume() != zan::EndpointStatus::Done ||
        !sound_test::SetSinkVolume({"50%"})) {
        std::fprintf(stderr, "bench: the sound server does not answer\n");
        return 1;
    }
    const Figures serverFigures = Measure(serverRig, steps);

    zan::FakeEndpointVolume noServer;
    noServer.status = zan::EndpointStatus::NoServer;
    auto mixer = zan::MakeAlsaMixerVolume("pulse");
    sound_test::VolumeStepRig mixerRig{noServer, *mixer};
    const Figures mixerFigures = Measure(mixerRig, steps);
    if (mixerRig.control.VolumeStep(true, 1).backEnd != VolumeBackEnd::Mixer) {
        std::fprintf(stderr, "bench: the ALSA mixer could not be read\n");
        return 1;
    }

    std::printf("volume step, back-end work without the 500 ms wait, %d steps per series\n", steps);
    std::printf("  sound server (libpulse):        median %.2f ms, worst %.2f ms\n",
                serverFigures.medianMs, serverFigures.worstMs);
    std::printf("  ALSA mixer (pulse ctl plugin):  median %.2f ms, worst %.2f ms\n",
                mixerFigures.medianMs, mixerFigures.worstMs);
    return 0;
}
