#pragma once
// The test sound server as the tests see it: started by a CTest fixture
// (sound_server.sh) in its own folder, reached by every client of the test
// through PULSE_SERVER, looked at and changed with pactl, which plays
// "another program" beside the code under test.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sound_test {

// The fixture's folder, from the PULSE_SERVER the fixture's tests get
// ("unix:DIR/run/pulse/native").
std::filesystem::path ServerDir();

// pactl's output, or nullopt when it failed.
std::optional<std::string> Pactl(const std::vector<std::string>& arguments);

// Sets the default output's channels: one level for all ("40%") or one per
// channel ("40%", "20%"). False when pactl failed.
bool SetSinkVolume(const std::vector<std::string>& levels);

// The default output's channels, raw (65536 is 100 %); empty when they
// cannot be read.
std::vector<std::uint32_t> SinkVolumes();

// The fixture's own start and stop, for tests that take the server away.
bool StartServer();
bool StopServer();
// The running server's process id, or nullopt.
std::optional<pid_t> ServerPid();

}  // namespace sound_test
