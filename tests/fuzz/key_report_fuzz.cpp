// Reports and time on the service's key logic: any sequence of reads (any
// bytes, any count, the read-failure value), key rows of any codes, and the
// click window's timer firing as time passes. Whatever comes, the logic
// neither crashes nor stops counting: once time has passed beyond every
// click window, the counter is idle and its timer is not armed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "button_config.h"
#include "fake_local_actions.h"
#include "fake_timer_port.h"
#include "key_report_handler.h"
#include "platform/fake_input_synthesis.h"
#include "platform/fake_window_system.h"
#include "press_counter.h"
#include "service_constants.h"

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return index_ >= size_; }
    std::uint8_t Next() { return index_ < size_ ? data_[index_++] : 0; }
    std::int32_t NextCode() {
        std::uint32_t code = 0;
        for (int part = 0; part < 4; ++part) {
            code = (code << 8) | Next();
        }
        return static_cast<std::int32_t>(code);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t index_ = 0;
};

constexpr std::uint8_t KINDS[] = {REPORT_KIND_CLICK, REPORT_KIND_COMBINATION, 0x00, 0xCA};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    ButtonConfig config;
    ResetKeyDefaults(config);
    FakeTimerPort timers;
    PressCounter counter(timers);
    zan::FakeWindowSystem windows;
    windows.AddWindow("TfrmForward", "Vellum");
    windows.AddWindow("TfrmTadpoleForward", "ZanTadpoleResend");
    zan::FakeInputSynthesis input;
    FakeLocalActions local;
    const ActionPorts ports{windows, local};
    const auto expire = [&](std::uint32_t timerId) {
        if (timerId == TIMER_CLICK_WINDOW) {
            ResolvePresses(counter, windows, input);
        }
    };

    while (!bytes.Empty()) {
        switch (bytes.Next() % 4) {
            case 0:
            case 1: {
                std::array<std::uint8_t, REPORT_BUFFER_LENGTH> buffer{};
                buffer[0] = bytes.Next();
                buffer[1] = bytes.Next();
                const std::uint8_t kind = bytes.Next();
                buffer[2] = kind < 0x80 ? KINDS[kind % 4] : kind;
                const std::uint8_t countByte = bytes.Next();
                const std::uint32_t count = countByte == 0xFF ? READ_FAILED : countByte % 70;
                HandleKeyReport(buffer, count, config, counter, ports);
                break;
            }
            case 2:
                timers.AdvanceTo(timers.Now() + bytes.Next() * 4U, expire);
                break;
            default: {
                KeyBinding& row = config.keys[bytes.Next() % KEY_ROW_COUNT];
                row.click = bytes.NextCode();
                row.doubleClick = bytes.Next() % 2 == 0 ? 273 : bytes.NextCode();
                row.combination = static_cast<std::int32_t>(bytes.Next() % 16) - 2;
                break;
            }
        }
        windows.TakePosts();
        local.TakeCalls();
    }
    timers.AdvanceTo(timers.Now() + 2 * TIMER_CLICK_WINDOW_MS, expire);
    if (counter.State() != PressState::Idle || timers.IsArmed(TIMER_CLICK_WINDOW)) {
        std::abort();
    }
    return 0;
}
