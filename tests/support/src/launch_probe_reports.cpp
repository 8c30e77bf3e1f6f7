/*
 * Points the probe's environment variables at one folder for the lifetime of a ProbeReports object
 * and reads back what each probe run wrote there, one file per pid. Nothing signals a finished
 * report, so callers poll with a pid and a timeout through WaitUntil, and Parse undoes the probe's
 * line format.
 */
#include <cstdlib>
#include <fstream>

#include "zan_test_support/launch_probe.h"
#include "zan_test_support/wait_until.h"

namespace zan_test {
namespace {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// An absent previous value unsets the variable rather than setting it to an empty string.
void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

// Each line splits at its first space into key and value. For example, "fd 3 /dev/null" gives
// fds[3] = "/dev/null", and "env A=b=c" gives environment["A"] = "b=c", since only the first '='
// splits. Unknown keys are skipped, and a sid or descriptor that is not a number makes std::stol
// or std::stoi throw.
ProbeReport Parse(std::istream& in) {
    ProbeReport report;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "arg") {
            report.args.push_back(value);
        } else if (key == "blocked") {
            report.blocked = value;
        } else if (key == "ignored") {
            report.ignored = value;
        } else if (key == "cwd") {
            report.cwd = value;
        } else if (key == "sid") {
            report.sid = std::stol(value);
        } else if (key == "fd") {
            const std::size_t split = value.find(' ');
            report.fds[std::stoi(value.substr(0, split))] = value.substr(split + 1);
        } else if (key == "env") {
            const std::size_t split = value.find('=');
            report.environment[value.substr(0, split)] =
                split == std::string::npos ? "" : value.substr(split + 1);
        }
    }
    return report;
}

}  // namespace

std::filesystem::path LaunchProbeProgram() {
    return std::filesystem::path(ZAN_LAUNCH_PROBE_PROGRAM);
}

// The old values are read in the initialiser list, before the setenv calls below overwrite them,
// so the destructor can put them back.
ProbeReports::ProbeReports(const std::filesystem::path& folder, bool stay)
    : folder_(folder),
      previousReport_(Environment("LAUNCH_PROBE_REPORT")),
      previousStay_(Environment("LAUNCH_PROBE_STAY")) {
    std::filesystem::create_directories(folder_);
    ::setenv("LAUNCH_PROBE_REPORT", folder_.c_str(), 1);
    // LAUNCH_PROBE_STAY is unset rather than left alone, so a stay setting inherited from outside
    // cannot keep runs alive that should exit at once.
    if (stay) {
        ::setenv("LAUNCH_PROBE_STAY", "1", 1);
    } else {
        ::unsetenv("LAUNCH_PROBE_STAY");
    }
}

ProbeReports::~ProbeReports() {
    Restore("LAUNCH_PROBE_REPORT", previousReport_);
    Restore("LAUNCH_PROBE_STAY", previousStay_);
}

// The probe renames its finished file to the bare pid, so once this path exists the report is
// whole and the .part file is never read.
std::optional<ProbeReport> ProbeReports::WaitFor(int pid, std::chrono::milliseconds timeout) const {
    const auto path = folder_ / std::to_string(pid);
    if (!WaitUntil([&] { return std::filesystem::exists(path); }, timeout)) {
        return std::nullopt;
    }
    std::ifstream in(path);
    return Parse(in);
}

std::vector<int> ProbeReports::Reported() const {
    std::vector<int> pids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        // Only names made entirely of digits count, which skips the .part and .terminated files. A
        // missing folder makes the iterator empty through the error code instead of throwing.
        if (name.find_first_not_of("0123456789") == std::string::npos) {
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

bool ProbeReports::WaitForTerminated(int pid, std::chrono::milliseconds timeout) const {
    const auto path = folder_ / (std::to_string(pid) + ".terminated");
    return WaitUntil([&] { return std::filesystem::exists(path); }, timeout);
}

}  // namespace zan_test
