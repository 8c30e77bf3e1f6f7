#pragma once
// The user's running programs, found by program name through /proc, so that
// it works alike on X11, Wayland and the console.
//
// A process runs program P when its command name is P (the kernel keeps the
// first 15 bytes of the name the program was started by, so a longer P must
// also be the base name of its executable or of its first argument).
// Only this user's processes (owned by the effective user id) count, and
// only live ones: zombies and the calling process itself never do.
//
// Errors are results. Safe from any thread.

#include <string_view>
#include <vector>

namespace zan {

class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // Process ids of live processes of this user running `program`, in
    // ascending order; empty when there are none or /proc is unreadable.
    virtual std::vector<int> FindRunning(std::string_view program) = 0;

    // Asks the process to end (SIGTERM); true when the signal was sent.
    virtual bool Terminate(int pid) = 0;
};

class LinuxProcessTable final : public ProcessTable {
public:
    std::vector<int> FindRunning(std::string_view program) override;
    bool Terminate(int pid) override;
};

}  // namespace zan
