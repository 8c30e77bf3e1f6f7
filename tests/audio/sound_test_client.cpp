/*
 * Runs pactl and the fixture's server script as child processes and turns their output into
 * values; the server's folder is cut out of PULSE_SERVER, and both the script and the pid file
 * lookup work from it.
 */
#include "sound_test_client.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string_view>

#include "service_harness.h"

namespace sound_test {

namespace {

using service_test::Process;

// PULSE_SERVER has the form unix:DIR/run/pulse/native; ServerDir keeps what lies between these two
// parts.
constexpr std::string_view SERVER_PREFIX = "unix:";
constexpr std::string_view SERVER_SOCKET = "/run/pulse/native";

// Collects every line the process prints, each ended with a newline, until ReadLine yields
// nothing; a non-zero exit status gives nullopt even when output was read.
std::optional<std::string> Run(const std::vector<std::string>& argv) {
    Process process = Process::Start(argv, false);
    std::string output;
    while (const auto line = process.ReadLine(service_test::LONG_WAIT)) {
        output += *line + "\n";
    }
    if (process.WaitExit() != 0) {
        return std::nullopt;
    }
    return output;
}

// The script's path comes from the build; success is an exit status of 0, and the script's output
// is dropped.
bool RunScript(const char* command) {
    return Run({ZAN_SOUND_SERVER_SCRIPT, command, ServerDir().string()}).has_value();
}

}  // namespace

std::filesystem::path ServerDir() {
    const char* server = std::getenv("PULSE_SERVER");
    const std::string_view address = server != nullptr ? server : "";
    // An unset PULSE_SERVER is read as empty and fails this check. Example:
    // unix:/tmp/s/run/pulse/native keeps /tmp/s, the length less the 5-character prefix and the
    // 17-character socket suffix.
    if (!address.starts_with(SERVER_PREFIX) || !address.ends_with(SERVER_SOCKET)) {
        throw std::runtime_error(
            "PULSE_SERVER does not name a test server's socket: run this test through ctest, "
            "whose fixture starts the server");
    }
    return std::string(address.substr(
        SERVER_PREFIX.size(), address.size() - SERVER_PREFIX.size() - SERVER_SOCKET.size()));
}

std::optional<std::string> Pactl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Run(argv);
}

bool SetSinkVolume(const std::vector<std::string>& levels) {
    std::vector<std::string> arguments = {"set-sink-volume", "@DEFAULT_SINK@"};
    arguments.insert(arguments.end(), levels.begin(), levels.end());
    return Pactl(arguments).has_value();
}

// "Volume: front-left: 26214 /  40% / -23.88 dB,   front-right: ..."
std::vector<std::uint32_t> SinkVolumes() {
    const auto output = Pactl({"get-sink-volume", "@DEFAULT_SINK@"});
    std::vector<std::uint32_t> volumes;
    if (!output) {
        return volumes;
    }
    // Only the first line holds the raw levels; the regex takes the number after each channel
    // name, 26214 from the sample above.
    const std::string firstLine = output->substr(0, output->find('\n'));
    const std::regex channel(R"([a-z-]+: (\d+) /)");
    for (auto match = std::sregex_iterator(firstLine.begin(), firstLine.end(), channel);
         match != std::sregex_iterator(); ++match) {
        volumes.push_back(static_cast<std::uint32_t>(std::stoul((*match)[1].str())));
    }
    return volumes;
}

bool StartServer() {
    return RunScript("start");
}

bool StopServer() {
    return RunScript("stop");
}

std::optional<pid_t> ServerPid() {
    std::ifstream file(ServerDir() / "run" / "pulse" / "pid");
    pid_t pid = 0;
    // A missing file, an unreadable value or a pid that is not positive gives nullopt.
    if (file >> pid && pid > 0) {
        return pid;
    }
    return std::nullopt;
}

}  // namespace sound_test
