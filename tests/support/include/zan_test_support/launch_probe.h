#pragma once
// The stand-in program of the launcher, process and toggle tests
// (launch_probe, built next to the programs) and what it reports: each run
// writes a file named by its pid into the folder LAUNCH_PROBE_REPORT names.
// See launch_probe.cpp for the format.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zan_test {

std::filesystem::path LaunchProbeProgram();

struct ProbeReport {
    std::vector<std::string> args;
    std::string blocked;             // SigBlk, hex
    std::string ignored;             // SigIgn, hex
    std::map<int, std::string> fds;  // descriptor -> target
    std::string cwd;
    long sid = 0;
    std::map<std::string, std::string> environment;
};

// Points LAUNCH_PROBE_REPORT (and, with stay, LAUNCH_PROBE_STAY) of this
// process, and so of the programs it starts, at a fresh folder; restores
// both on destruction.
class ProbeReports {
public:
    ProbeReports(const std::filesystem::path& folder, bool stay = false);
    ~ProbeReports();
    ProbeReports(const ProbeReports&) = delete;
    ProbeReports& operator=(const ProbeReports&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // The report of the run with this pid once it is there.
    std::optional<ProbeReport> WaitFor(int pid, std::chrono::milliseconds timeout) const;
    // The pids that have reported so far.
    std::vector<int> Reported() const;
    // True once the run with this pid has written that SIGTERM ended it.
    bool WaitForTerminated(int pid, std::chrono::milliseconds timeout) const;

private:
    std::filesystem::path folder_;
    std::optional<std::string> previousReport_;
    std::optional<std::string> previousStay_;
};

}  // namespace zan_test
