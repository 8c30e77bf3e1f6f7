// Stand-in program for the launcher, process-table and toggle tests. It
// writes what it was started with to <LAUNCH_PROBE_REPORT>/<pid>:
//   arg <text>              one line per argument, argv[0] first
//   blocked <hex>           SigBlk of /proc/self/status
//   ignored <hex>           SigIgn
//   fd <n> <target>         one line per open descriptor
//   cwd <path>
//   sid <session id>
//   env <name>=<value>      one line per environment variable (one whose
//                           value holds a line break is left out)
// The file appears whole (written aside, then renamed). With
// LAUNCH_PROBE_STAY set it then waits for SIGTERM and, when it comes,
// writes <pid>.terminated and ends.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

extern char** environ;

namespace {

volatile sig_atomic_t g_terminated = 0;

void OnTerminate(int /*signal*/) {
    g_terminated = 1;
}

std::string StatusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
        }
    }
    return "?";
}

void WriteDescriptors(std::ostream& out) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return;
    }
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || std::stoi(name) == own) {
            continue;
        }
        std::error_code error;
        const auto target = std::filesystem::read_symlink("/proc/self/fd/" + name, error);
        out << "fd " << name << " " << (error ? "?" : target.string()) << "\n";
    }
    ::closedir(folder);
}

}  // namespace

int main(int argc, char* argv[]) {
    const char* reportDir = std::getenv("LAUNCH_PROBE_REPORT");
    if (reportDir == nullptr) {
        return 2;
    }
    const bool stay = std::getenv("LAUNCH_PROBE_STAY") != nullptr;
    if (stay) {
        struct sigaction action {};
        action.sa_handler = OnTerminate;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    const std::string base = std::string(reportDir) + "/" + std::to_string(::getpid());
    // Listed before the report file is opened, which would show among them.
    std::ostringstream descriptors;
    WriteDescriptors(descriptors);
    {
        std::ofstream out(base + ".part");
        for (int index = 0; index < argc; ++index) {
            out << "arg " << argv[index] << "\n";
        }
        out << "blocked " << StatusField("SigBlk") << "\n";
        out << "ignored " << StatusField("SigIgn") << "\n";
        out << descriptors.str();
        std::error_code error;
        out << "cwd " << std::filesystem::current_path(error).string() << "\n";
        out << "sid " << ::getsid(0) << "\n";
        for (char** variable = environ; *variable != nullptr; ++variable) {
            if (std::string_view(*variable).find('\n') == std::string_view::npos) {
                out << "env " << *variable << "\n";
            }
        }
    }
    std::filesystem::rename(base + ".part", base);
    if (!stay) {
        return 0;
    }
    // Blocked between the check and the wait, so a SIGTERM cannot slip in
    // between them and be missed.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t waiting;
    ::sigprocmask(SIG_BLOCK, &term, &waiting);
    sigdelset(&waiting, SIGTERM);
    while (g_terminated == 0) {
        ::sigsuspend(&waiting);
    }
    std::ofstream(base + ".terminated") << "terminated\n";
    return 0;
}
