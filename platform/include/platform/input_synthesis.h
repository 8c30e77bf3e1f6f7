#pragma once
// Synthesised input: a key named by its virtual-key code (the codes the key
// actions have always used: 0xAD mute, 0x2C print-screen) and a right click
// at the pointer. The events go to whatever has the input focus (the click
// to the window under the pointer); nothing comes back from the receiver.
//
// Back ends, behind InputBackEnd:
//   uinput  one virtual keyboard-and-pointer device, made when the back end
//           opens and kept for its life; reaches X11, Wayland and the
//           console alike. Needs write access to /dev/uinput (installed
//           systems: a udev rule with TAG+="uaccess").
//           mute KEY_MUTE, print-screen KEY_SYSRQ, right click BTN_RIGHT.
//   XTest   fake events on an X display; X11 sessions only.
//           mute XF86AudioMute, print-screen Print, right click button 3.
// DesktopInputSynthesis uses the first back end that opens, in that order,
// and chooses again when the one in use fails. With none, every call does
// nothing and returns false.
//
// Errors are results; nothing here throws. Every class is safe to call from
// any thread: the service presses keys on its reader thread and clicks on
// its main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zan {

// Flags of SendKey.
inline constexpr std::uint32_t KEY_FLAG_EXTENDED = 0x1;
inline constexpr std::uint32_t KEY_FLAG_RELEASE = 0x2;

// Virtual keys the actions synthesise.
inline constexpr std::uint8_t VIRTUAL_KEY_VOLUME_MUTE = 0xAD;
inline constexpr std::uint8_t VIRTUAL_KEY_PRINT_SCREEN = 0x2C;

// What the key actions call.
class InputSynthesis {
public:
    virtual ~InputSynthesis() = default;

    // One key event: a press, or a release when flags hold KEY_FLAG_RELEASE.
    // The scan code is the caller's record only: every back end goes by the
    // virtual key. True when the event was handed to the system; false for a
    // virtual key no back end knows, or when no back end works.
    virtual bool SendKey(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags) = 0;

    // The keyboard scan code of a virtual key (set 1, without the E0
    // prefix); 0 when the key has none this layer knows.
    virtual std::uint8_t ScanCodeOf(std::uint8_t virtualKey) = 0;

    // Right button down and up at the pointer's present position, without
    // moving it. True when both were handed to the system.
    virtual bool RightClickAtPointer() = 0;
};

// A short name of a virtual key for logs ("mute", "print-screen"), or
// nullptr for a key this layer cannot synthesise.
const char* VirtualKeyName(std::uint8_t virtualKey);

// Where nothing can be synthesised: every call does nothing.
class NoInputSynthesis final : public InputSynthesis {
public:
    bool SendKey(std::uint8_t /*virtualKey*/, std::uint8_t /*scanCode*/,
                 std::uint32_t /*flags*/) override {
        return false;
    }
    std::uint8_t ScanCodeOf(std::uint8_t /*virtualKey*/) override { return 0; }
    bool RightClickAtPointer() override { return false; }
};

// --- Back ends -----------------------------------------------------------

enum class InputResult {
    Sent,
    NotSent,  // the back end works, but cannot make this event (e.g. no keycode)
    Failed,   // the back end no longer works; choose another
};

// One means of synthesis. Called under DesktopInputSynthesis's lock only,
// so implementations need no lock of their own.
class InputBackEnd {
public:
    virtual ~InputBackEnd() = default;
    // virtualKey is one VirtualKeyName knows.
    virtual InputResult Key(std::uint8_t virtualKey, bool release) = 0;
    virtual InputResult RightClick() = 0;
};

// The outcome of opening a back end: the back end, or nullptr and why not.
// description is one line for the log either way, e.g.
// "uinput (virtual device /dev/input/event7)" or
// "uinput unavailable: /dev/uinput: Permission denied".
struct InputBackEndOpening {
    std::unique_ptr<InputBackEnd> backEnd;
    std::string description;
};

// A virtual device on /dev/uinput (uinput_back_end.cpp).
InputBackEndOpening OpenUinputBackEnd();
// XTest on `display` (as DISPLAY), or on this process's DISPLAY when nullopt
// (xtest_back_end.cpp). Waits for the server at most a few hundred ms.
InputBackEndOpening OpenXTestBackEnd(const std::optional<std::string>& display = std::nullopt);

// Without a back end, the next event tries them again once this much time
// has passed since the last try: trying costs up to a server's answer time,
// and a key stroke is two events.
inline constexpr std::chrono::seconds INPUT_RETRY_INTERVAL{5};

// The service's input synthesis: the first back end that opens, tried in
// order when this object is made, and again at once when the back end in
// use fails (the failed event is then retried on the new one). While none
// works, an event tries them again at most every INPUT_RETRY_INTERVAL. One
// log line each time the choice or its reason changes, saying which and
// why.
class DesktopInputSynthesis final : public InputSynthesis {
public:
    using BackEndOpener = std::function<InputBackEndOpening()>;
    using LogLine = std::function<void(const std::string& line)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // uinput, then XTest on this process's DISPLAY.
    explicit DesktopInputSynthesis(LogLine log);
    DesktopInputSynthesis(std::vector<BackEndOpener> openers, LogLine log,
                          Clock clock = std::chrono::steady_clock::now);
    ~DesktopInputSynthesis() override;
    DesktopInputSynthesis(const DesktopInputSynthesis&) = delete;
    DesktopInputSynthesis& operator=(const DesktopInputSynthesis&) = delete;

    bool SendKey(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags) override;
    std::uint8_t ScanCodeOf(std::uint8_t virtualKey) override;
    bool RightClickAtPointer() override;

    // The last choice's log line.
    std::string Choice() const;

private:
    bool Deliver(const std::function<InputResult(InputBackEnd&)>& event);
    void ChooseLocked();

    std::vector<BackEndOpener> openers_;
    LogLine log_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::unique_ptr<InputBackEnd> backEnd_;
    std::chrono::steady_clock::time_point lastChoice_;
    std::string choice_;
};

}  // namespace zan
