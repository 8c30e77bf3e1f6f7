#pragma once
// InputSynthesis for tests: records every event in order, synthesises
// nothing. Safe from any thread.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/input_synthesis.h"

namespace zan {

class FakeInputSynthesis : public InputSynthesis {
public:
    struct Event {
        enum class Kind { Key, RightClick } kind = Kind::Key;
        std::uint8_t virtualKey = 0;
        std::uint8_t scanCode = 0;
        std::uint32_t flags = 0;
        friend bool operator==(const Event&, const Event&) = default;
    };

    bool SendKey(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags) override {
        std::lock_guard lock(mutex_);
        events_.push_back({Event::Kind::Key, virtualKey, scanCode, flags});
        return true;
    }

    // Distinct from every virtual key, so a test sees which one was asked.
    std::uint8_t ScanCodeOf(std::uint8_t virtualKey) override {
        return static_cast<std::uint8_t>(virtualKey ^ 0x80U);
    }

    bool RightClickAtPointer() override {
        std::lock_guard lock(mutex_);
        events_.push_back({Event::Kind::RightClick, 0, 0, 0});
        return true;
    }

    std::vector<Event> TakeEvents() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace zan
