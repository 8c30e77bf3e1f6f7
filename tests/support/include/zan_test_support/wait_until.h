#pragma once
// A bounded poll for tests: waits for an effect instead of sleeping blindly.

#include <chrono>
#include <functional>
#include <thread>

namespace zan_test {

// True once `condition` holds, checked every 20 ms up to timeout.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace zan_test
