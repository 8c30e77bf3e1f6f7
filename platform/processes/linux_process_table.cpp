/*
 * Finds the current user's live processes that run a given program by walking /proc, and sends a
 * process SIGTERM. FindRunning skips entries that are not positive pids, the caller itself and
 * other users' processes; RunsProgram then matches the name and IsLive rejects zombie and dead
 * states. The matching pids come back sorted.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "platform/processes.h"

namespace zan {
namespace {

// The kernel's command name holds at most this many bytes.
constexpr std::size_t COMMAND_NAME_LENGTH = 15;

// Only a whole, positive decimal name is a process folder; "self" or "12a" give nullopt.
std::optional<int> ProcessId(const std::string& entry) {
    int pid = 0;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
    if (error != std::errc() || end != entry.data() + entry.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

std::string ReadSmallFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string text;
    // Bounded: a process's command line can be long, but its first argument
    // is all that is wanted.
    text.resize(4096);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount is the number of bytes actually read, so a short or unreadable file yields a shorter
    // or empty string.
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return text;
}

std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The state letter follows the last ')' of /proc/PID/stat (the command
// name in parentheses may itself hold one).
bool IsLive(const std::filesystem::path& processFolder) {
    const std::string stat = ReadSmallFile(processFolder / "stat");
    const std::size_t close = stat.rfind(')');
    // The state letter sits two bytes past ')', after a space, so a byte must exist at close + 2.
    if (close == std::string::npos || close + 2 >= stat.size()) {
        return false;
    }
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

bool RunsProgram(const std::filesystem::path& processFolder, std::string_view program) {
    std::string command = ReadSmallFile(processFolder / "comm");
    if (!command.empty() && command.back() == '\n') {
        command.pop_back();
    }
    // comm holds the name cut to 15 bytes, so it is compared with the program's first 15; a name
    // that fits needs no further check.
    if (command != program.substr(0, COMMAND_NAME_LENGTH)) {
        return false;
    }
    if (program.size() <= COMMAND_NAME_LENGTH) {
        return true;
    }
    // A longer name is confirmed by the executable's base name, or failing that by the first
    // command-line argument, which c_str cuts at its first NUL.
    std::error_code error;
    const auto executable = std::filesystem::read_symlink(processFolder / "exe", error);
    if (!error && BaseName(executable.native()) == program) {
        return true;
    }
    const std::string commandLine = ReadSmallFile(processFolder / "cmdline");
    return BaseName(std::string_view(commandLine.c_str())) == program;
}

}  // namespace

std::vector<int> LinuxProcessTable::FindRunning(std::string_view program) {
    std::vector<int> found;
    if (program.empty()) {
        return found;
    }
    const uid_t user = ::geteuid();
    const int self = ::getpid();
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const auto pid = ProcessId(entry->path().filename().string());
        if (!pid || *pid == self) {
            continue;
        }
        struct stat owner {};
        // The /proc folder of a process is owned by that process's user, so other users' processes
        // are left out here.
        if (::stat(entry->path().c_str(), &owner) != 0 || owner.st_uid != user) {
            continue;
        }
        if (RunsProgram(entry->path(), program) && IsLive(entry->path())) {
            found.push_back(*pid);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool LinuxProcessTable::Terminate(int pid) {
    // Zero or a negative pid would signal a process group, so only positive pids are sent SIGTERM.
    return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

}  // namespace zan
