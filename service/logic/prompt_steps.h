#pragma once
// The notification popup's steps: when it is placed, how opaque it is, when
// it closes.
//
// The popup's own timer ticks every 100 ms (TIMER_PROMPT_STEP) on the main
// thread; each tick is one step. A request (Refresh) restarts at step 0; the
// window appears at the first tick and never before. Steps 0 .. timeBegin
// show it fully opaque at the bottom-right corner of the work area, the
// steps after it fade it, and step timeEnd closes it:
//
//   step n                  opacity
//   0 .. timeBegin          255, placed, on top, shown
//   timeBegin < n < timeEnd 232 - 25 × n, taken in 8 bits, while that falls;
//                           0 from the first step where it would rise
//   n >= timeEnd            closed (hidden, timer stopped)
//
// The fade depends on the step number itself, not on the distance from
// timeBegin. Taken in 8 bits it wraps back towards opaque once it passes 0:
// a popup that flashes back at the end of its fade is plainly wrong, so the
// first value that would rise, and every step after it, is 0 instead.
// A negative timeBegin counts as 0: the popup still shows for one opaque
// step and fades from there (taken as it stood, the window would never be
// placed, so never seen). timeEnd <= timeBegin + 1 closes at the first step
// after the opaque ones, without a fade.
//
// States and events:
//
//   state    event          next     effect
//   Closed   Refresh        Opaque   step := 0, timer restarted
//   Opaque   Tick           Opaque   while step <= timeBegin: placed, 255
//   Opaque   Tick           Fading   the last opaque step
//   Fading   Tick           Fading   faded (see above)
//   Fading   Tick           Closed   at step timeEnd: opacity 0, hidden,
//                                    timer stopped
//   Opaque,  Refresh        Opaque   step := 0, timer restarted; the window
//   Fading                           is placed and opaque at the next tick
//   Opaque,  ClickInSquare  Closed   hidden, timer stopped
//   Fading
//   Closed   Tick           Closed   timer stopped (a tick already queued)
//   Closed   ClickInSquare  Closed   none
//
// Opaque means the next tick shows the popup fully opaque; Fading means the
// opaque steps are over and the next tick fades or closes it.
//
// Timeline with timeBegin 30, timeEnd 40 (t counts from the request):
//
//   t (ms)       step  opacity  state after
//   0            -     -        Opaque    Refresh
//   100          0     255      Opaque    placed and shown
//   200 .. 3100  1..30 255      Opaque    (Fading after step 30)
//   3200         31    225      Fading
//   3300 .. 4000 32..39 200, 175, 150, 125, 100, 75, 50, 25
//   4100         40    0        Closed    hidden, 4.1 s after the request
//
// Timeline with timeBegin 0, timeEnd 15 (where the 8-bit value wraps):
//
//   t (ms)       step   opacity
//   100          0      255
//   200 .. 1000  1..9   207, 182, 157, 132, 107, 82, 57, 32, 7
//   1100 .. 1500 10..14 0 (8 bits would give 238, 213, 188, 163, 138)
//   1600         15     closed
//
// Close square: a click released inside the top-right square of the window,
// width / 11 pixels on each side (rounded toward zero; a window 264 pixels
// wide gives 24), closes the popup at once; a click anywhere else does
// nothing.
//
// Pure: no clock, no timer, no window. The caller feeds the events and
// carries out the returned effects. One thread.

#include <cstdint>
#include <optional>

enum class PromptState { Opaque, Fading, Closed };
enum class PromptEvent { Tick, Refresh, ClickInSquare };

// Names for logs and tests' messages, e.g. "Fading", "ClickInSquare".
const char* PromptStateName(PromptState state);
const char* PromptEventName(PromptEvent event);

inline constexpr int PROMPT_OPACITY_OPAQUE = 255;
inline constexpr int PROMPT_OPACITY_CLOSED = 0;

// What the window does after an event. Defaults ask for nothing.
struct PromptEffect {
    bool restartTimer = false;   // arm the step timer anew (100 ms to the next tick)
    bool place = false;          // bottom-right corner of the work area, on top, shown
    std::optional<int> opacity;  // 0..255
    bool close = false;          // stop the step timer and hide the window
    friend bool operator==(const PromptEffect&, const PromptEffect&) = default;
};

// A click at (x, y) in window coordinates of a window `width` pixels wide.
bool InCloseSquare(int width, int x, int y);

class PromptSteps {
public:
    // The times are kept for the popup's life: a refresh does not change them.
    PromptSteps(std::int32_t timeBegin, std::int32_t timeEnd);

    PromptEffect Handle(PromptEvent event);

    // A released click: ClickInSquare when it falls into the close square,
    // otherwise nothing.
    PromptEffect Click(int width, int x, int y);

    PromptState State() const { return state_; }
    // Ticks since the last refresh.
    std::int64_t Step() const { return step_; }

private:
    PromptEffect HandleClosedEvent(PromptEvent event);
    PromptEffect HandleOpenEvent(PromptEvent event);
    PromptEffect Restart();
    PromptEffect NextStep();
    PromptEffect Close();
    int FadeOpacity();

    std::int64_t timeBegin_;
    std::int64_t timeEnd_;
    PromptState state_ = PromptState::Closed;
    // 64 bits: a popup told to stay for 2^31 steps must not overflow.
    std::int64_t step_ = 0;
    int lastOpacity_ = PROMPT_OPACITY_OPAQUE;
};
