#pragma once
// A pause of the calling thread, as the logic sees it: the volume step's
// wait goes through here so that tests run it on virtual time.
//
// Contract: SleepFor returns after about `duration` on the calling thread
// (the real port) or at once after recording it (the fake). Any thread.

#include <chrono>

class SleepPort {
public:
    virtual ~SleepPort() = default;
    virtual void SleepFor(std::chrono::milliseconds duration) = 0;
};
