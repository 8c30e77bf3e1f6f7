#pragma once
// SleepPort of the running service: the calling thread sleeps.

#include <chrono>
#include <thread>

#include "sleep_port.h"

class ThreadSleep final : public SleepPort {
public:
    void SleepFor(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};
