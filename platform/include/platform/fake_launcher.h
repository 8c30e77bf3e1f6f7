#pragma once
// Launcher for tests: programs are "installed" by hand, every start and open
// is recorded, nothing runs. A start can be made to fail. Safe from any
// thread.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/launcher.h"

namespace zan {

class FakeLauncher : public Launcher {
public:
    // name is found on the fake PATH as /usr/bin/<name>.
    void Install(const std::string& name) {
        std::lock_guard lock(mutex_);
        installed_[name] = "/usr/bin/" + name;
    }
    void FailStarts(bool fail) {
        std::lock_guard lock(mutex_);
        failStarts_ = fail;
    }

    LaunchResult<Launched> Start(const std::vector<std::string>& argv) override {
        std::lock_guard lock(mutex_);
        started_.push_back(argv);
        if (failStarts_) {
            return LaunchError{LaunchErrorKind::StartFailed, "cannot start " + argv.at(0)};
        }
        return Launched{nextPid_++, argv};
    }

    LaunchResult<Launched> Open(std::string_view path) override {
        std::lock_guard lock(mutex_);
        opened_.emplace_back(path);
        return Launched{nextPid_++, {std::string(path)}};
    }

    std::optional<std::string> FindProgram(std::string_view name) override {
        std::lock_guard lock(mutex_);
        const auto found = installed_.find(std::string(name));
        if (found == installed_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    std::vector<std::vector<std::string>> TakeStarted() {
        std::lock_guard lock(mutex_);
        return std::exchange(started_, {});
    }
    std::vector<std::string> TakeOpened() {
        std::lock_guard lock(mutex_);
        return std::exchange(opened_, {});
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> installed_;
    bool failStarts_ = false;
    int nextPid_ = 1000;
    std::vector<std::vector<std::string>> started_;
    std::vector<std::string> opened_;
};

}  // namespace zan
