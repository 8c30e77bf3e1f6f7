// Time of one volume step's back-end work, without the 500 ms wait that
// precedes it: VolumeControl::VolumeStep with a sleep that returns at once,
// against a private test sound server this program starts and stops.
// Prints the median and the worst of each series; asserts nothing.
//
// Series: the sound server back end (libpulse), and the ALSA mixer back end
// through the pulse control plugin over the same server. Steps alternate up
// and down from 50 %, so that every one writes. Then the server is stopped
// (SIGSTOP: it keeps its socket but answers nothing) and the sound server
// back end's steps show how long each holds the reader before it gives up,
// by how each ended.
//
// usage: volume_step_bench [STEPS]   (default 50 per series; a fifth of that,
//                                     at least 1, against the stopped server)

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/fake_volume.h"
#include "sound_test_client.h"
#include "volume_step_fixture.h"
#include "zan_test_support/series_summary.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each step's duration, by the sound server status it ended with.
using Durations = std::map<zan::EndpointStatus, std::vector<double>>;

Durations Measure(sound_test::VolumeStepRig& rig, int steps) {
    Durations durationsMs;
    for (int index = 0; index < steps; ++index) {
        const bool up = index % 2 == 0;
        const auto started = Clock::now();
        const VolumeStepOutcome outcome = rig.control.VolumeStep(up, up ? 1 : 2);
        durationsMs[outcome.endpointStatus].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    return durationsMs;
}

zan_test::SeriesSummary AllOf(const Durations& durations) {
    std::vector<double> all;
    for (const auto& [status, list] : durations) {
        all.insert(all.end(), list.begin(), list.end());
    }
    return zan_test::Summarise(std::move(all));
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
    const zan_test::SeriesSummary serverFigures = AllOf(Measure(serverRig, steps));

    zan::FakeEndpointVolume noServer;
    noServer.status = zan::EndpointStatus::NoServer;
    auto mixer = zan::MakeAlsaMixerVolume("pulse");
    sound_test::VolumeStepRig mixerRig{noServer, *mixer};
    const zan_test::SeriesSummary mixerFigures = AllOf(Measure(mixerRig, steps));
    if (mixerRig.control.VolumeStep(true, 1).backEnd != VolumeBackEnd::Mixer) {
        std::fprintf(stderr, "bench: the ALSA mixer could not be read\n");
        return 1;
    }

    const auto pid = sound_test::ServerPid();
    if (!pid || ::kill(*pid, SIGSTOP) != 0) {
        std::fprintf(stderr, "bench: the sound server could not be stopped\n");
        return 1;
    }
    const int stoppedSteps = std::max(1, steps / 5);
    const Durations stopped = Measure(serverRig, stoppedSteps);
    ::kill(*pid, SIGCONT);

    std::printf("volume step, back-end work without the 500 ms wait, %d steps per series\n", steps);
    std::printf("  sound server (libpulse):        median %.2f ms, worst %.2f ms\n",
                serverFigures.median, serverFigures.worst);
    std::printf("  ALSA mixer (pulse ctl plugin):  median %.2f ms, worst %.2f ms\n",
                mixerFigures.median, mixerFigures.worst);
    std::printf("stopped sound server (bound %lld ms), %d steps, by how each ended\n",
                static_cast<long long>(zan::ENDPOINT_VOLUME_BOUND.count()), stoppedSteps);
    // Once the stopped server's queue of connections is full, a connection
    // is refused at once: no-server.
    for (const auto& [status, durationsMs] : stopped) {
        const zan_test::SeriesSummary figures = zan_test::Summarise(durationsMs);
        std::printf("  %-14s %3zu steps:       median %.2f ms, worst %.2f ms\n",
                    zan::EndpointStatusName(status), durationsMs.size(), figures.median,
                    figures.worst);
    }
    return 0;
}
