#pragma once
// Starting programs for the user: a program by its argument vector, or a
// path the user chose "opened" as the desktop would open it.
//
// Every start:
// - never goes through a shell: each element of the vector is one argument,
//   spaces, quotes and ';' included;
// - returns at once: the program runs detached (double fork), in a session
//   of its own, so that no zombie is left and the caller never waits for
//   it;
// - gives the program a clean slate: empty signal mask, default signal
//   dispositions, standard input, output and error on /dev/null, no other
//   descriptor of the caller, the caller's environment, and the user's home
//   folder (else "/") as its current folder;
// - reports whether the program could be executed (a missing file or a
//   file that is not a program is an error, not a silent success). The
//   answer is waited for at most LAUNCH_REPORT_WAIT; a program whose start
//   takes longer counts as started.
//
// What "open" means for a path (OpenCommand):
//   ""  or "0"                   nothing (no path chosen; "0" is the settings
//                                program's marker)
//   a name without '/'           the program of that name on PATH
//   another relative path        nothing: never resolved against the
//                                caller's current folder
//   absolute, "*.desktop" file   the application the entry describes
//                                (gio launch FILE)
//   absolute, executable file    that program
//   absolute, anything else      the desktop's handler for it (xdg-open FILE)
//   absolute, missing            nothing
// Only absolute PATH entries are searched.
//
// Errors are results, never exceptions. Safe from any thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zan {

inline constexpr std::chrono::milliseconds LAUNCH_REPORT_WAIT{300};

enum class LaunchErrorKind {
    NothingToOpen,  // empty, "0" or a relative path: nothing is meant to start
    NotFound,       // the file or the program on PATH does not exist
    NoHandler,      // gio or xdg-open, needed for this kind of file, is not installed
    StartFailed,    // the system refused to start it (fork, exec, descriptors)
};

// A short stable word for logs and tests, e.g. "not-found".
const char* LaunchErrorKindName(LaunchErrorKind kind);

struct LaunchError {
    LaunchErrorKind kind;
    // One line for a person: what was to start and why it did not.
    std::string message;
};

// A program that was started.
struct Launched {
    int pid = 0;                    // of the program (it is not our child)
    std::vector<std::string> argv;  // what was executed
};

// Either a value or the reason there is none.
template <typename T>
class LaunchResult {
public:
    LaunchResult(T value) : state_(std::move(value)) {}
    LaunchResult(LaunchError error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    // Only when ok().
    const T& value() const { return std::get<T>(state_); }
    // Only when !ok().
    const LaunchError& error() const { return std::get<LaunchError>(state_); }

private:
    std::variant<T, LaunchError> state_;
};

// The argument vector that opens `path` by the table above; searchPath is
// the value of PATH. Looks at the file system, starts nothing.
LaunchResult<std::vector<std::string>> OpenCommand(std::string_view path,
                                                   std::string_view searchPath);

// The absolute path of the executable `name` (no '/') on searchPath, or
// nullopt.
std::optional<std::string> FindOnSearchPath(std::string_view name, std::string_view searchPath);

class Launcher {
public:
    virtual ~Launcher() = default;

    // Starts argv[0], an absolute path, with the rest as its arguments.
    virtual LaunchResult<Launched> Start(const std::vector<std::string>& argv) = 0;

    // Opens a path by the table above, with this process's PATH.
    virtual LaunchResult<Launched> Open(std::string_view path) = 0;

    // Whether a program of this name is installed: its path on PATH.
    virtual std::optional<std::string> FindProgram(std::string_view name) = 0;
};

class LinuxLauncher final : public Launcher {
public:
    LaunchResult<Launched> Start(const std::vector<std::string>& argv) override;
    LaunchResult<Launched> Open(std::string_view path) override;
    std::optional<std::string> FindProgram(std::string_view name) override;
};

}  // namespace zan
