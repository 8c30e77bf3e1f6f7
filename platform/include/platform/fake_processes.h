#pragma once
// ProcessTable for tests: processes are "run" by hand; Terminate records
// the pid and ends the process at once. Safe from any thread.

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/processes.h"

namespace zan {

class FakeProcessTable : public ProcessTable {
public:
    void Run(const std::string& program, int pid) {
        std::lock_guard lock(mutex_);
        running_[pid] = program;
    }

    std::vector<int> FindRunning(std::string_view program) override {
        std::lock_guard lock(mutex_);
        std::vector<int> pids;
        for (const auto& [pid, name] : running_) {
            if (name == program) {
                pids.push_back(pid);
            }
        }
        return pids;
    }

    bool Terminate(int pid) override {
        std::lock_guard lock(mutex_);
        terminated_.push_back(pid);
        return running_.erase(pid) == 1;
    }

    std::vector<int> TakeTerminated() {
        std::lock_guard lock(mutex_);
        return std::exchange(terminated_, {});
    }

private:
    std::mutex mutex_;
    std::map<int, std::string> running_;
    std::vector<int> terminated_;
};

}  // namespace zan
