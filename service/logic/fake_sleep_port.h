#pragma once
// SleepPort for tests: returns at once, records every pause, and runs an
// optional hook in its place so that a test can look at the world while the
// caller "sleeps".

#include <chrono>
#include <functional>
#include <vector>

#include "sleep_port.h"

class FakeSleepPort : public SleepPort {
public:
    std::vector<std::chrono::milliseconds> sleeps;
    std::function<void()> whileSleeping;

    void SleepFor(std::chrono::milliseconds duration) override {
        sleeps.push_back(duration);
        if (whileSleeping) {
            whileSleeping();
        }
    }
};
