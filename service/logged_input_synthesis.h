#pragma once
// Input synthesis that says in the log what it synthesised, one line per
// event, so that a user can tell a key the desktop ignored from a key that
// was never sent. The events go to the back end attached at start; until
// then, and without one, to nothing.

#include <functional>
#include <memory>
#include <string>

#include "platform/input_synthesis.h"

class LoggedInputSynthesis final : public zan::InputSynthesis {
public:
    using LogLine = std::function<void(const std::string& line)>;

    explicit LoggedInputSynthesis(LogLine log) : log_(std::move(log)) {}

    // Before any event is sent (the service attaches its back end before it
    // opens the device).
    void Attach(std::unique_ptr<zan::InputSynthesis> backEnd) { backEnd_ = std::move(backEnd); }

    bool SendKey(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags) override;
    std::uint8_t ScanCodeOf(std::uint8_t virtualKey) override;
    bool RightClickAtPointer() override;

private:
    zan::InputSynthesis& Target();

    LogLine log_;
    zan::NoInputSynthesis none_;
    std::unique_ptr<zan::InputSynthesis> backEnd_;
};
