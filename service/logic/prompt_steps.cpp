/*
 * Runs the popup's life as a state machine. Refresh restarts it opaque with a fresh timer, and
 * each Tick keeps it opaque for timeBegin steps, then fades it until timeEnd. A click in the close
 * square, or the last tick, closes it. Every event returns a PromptEffect that tells the caller
 * whether to restart the timer, place the window, set an opacity or close.
 */
#include "prompt_steps.h"

#include <algorithm>

namespace {

// Step 0 gives 232 and step 9 gives 7. Step 10 gives -18, whose low byte is 238.
constexpr std::int64_t FADE_START = 232;
constexpr std::int64_t FADE_PER_STEP = 25;
constexpr int CLOSE_SQUARE_DIVISOR = 11;

// The fade value of step n as an 8-bit layered-window alpha would hold it.
int EightBitFade(std::int64_t step) {
    // Unsigned conversion is modulo 2^64, so the low byte is the 8-bit result
    // for negative values too.
    return static_cast<int>(static_cast<std::uint64_t>(FADE_START - FADE_PER_STEP * step) & 0xFFU);
}

}  // namespace

const char* PromptStateName(PromptState state) {
    switch (state) {
        case PromptState::Opaque:
            return "Opaque";
        case PromptState::Fading:
            return "Fading";
        case PromptState::Closed:
            return "Closed";
    }
    return "unknown state";
}

const char* PromptEventName(PromptEvent event) {
    switch (event) {
        case PromptEvent::Tick:
            return "Tick";
        case PromptEvent::Refresh:
            return "Refresh";
        case PromptEvent::ClickInSquare:
            return "ClickInSquare";
    }
    return "unknown event";
}

bool InCloseSquare(int width, int x, int y) {
    // The square's side is width / 11 by integer division. Width 220 gives side 20, so x 200..219
    // with y 0..19 hits; widths below 11 give no square.
    const int side = width / CLOSE_SQUARE_DIVISOR;
    return x >= width - side && x < width && y >= 0 && y < side;
}

PromptSteps::PromptSteps(std::int32_t timeBegin, std::int32_t timeEnd)
    : timeBegin_(std::max<std::int64_t>(timeBegin, 0)), timeEnd_(timeEnd) {}

PromptEffect PromptSteps::Handle(PromptEvent event) {
    if (state_ == PromptState::Closed) {
        return HandleClosedEvent(event);
    }
    return HandleOpenEvent(event);
}

PromptEffect PromptSteps::Click(int width, int x, int y) {
    if (!InCloseSquare(width, x, y)) {
        return {};
    }
    return Handle(PromptEvent::ClickInSquare);
}

PromptEffect PromptSteps::HandleClosedEvent(PromptEvent event) {
    switch (event) {
        case PromptEvent::Refresh:
            return Restart();
        case PromptEvent::Tick:
            // Queued before the close stopped the timer: stop it again, show
            // nothing.
            return {.restartTimer = false, .place = false, .opacity = std::nullopt, .close = true};
        case PromptEvent::ClickInSquare:
            break;
    }
    return {};
}

PromptEffect PromptSteps::HandleOpenEvent(PromptEvent event) {
    switch (event) {
        case PromptEvent::Refresh:
            return Restart();
        case PromptEvent::Tick:
            return NextStep();
        case PromptEvent::ClickInSquare:
            return Close();
    }
    return {};
}

PromptEffect PromptSteps::Restart() {
    state_ = PromptState::Opaque;
    step_ = 0;
    lastOpacity_ = PROMPT_OPACITY_OPAQUE;
    return {.restartTimer = true, .place = false, .opacity = std::nullopt, .close = false};
}

PromptEffect PromptSteps::NextStep() {
    // With timeBegin 2, ticks at steps 0, 1 and 2 each place the window opaque. The third tick
    // moves step to 3 and the state to Fading.
    if (step_ <= timeBegin_) {
        ++step_;
        state_ = step_ <= timeBegin_ ? PromptState::Opaque : PromptState::Fading;
        return {
            .restartTimer = false, .place = true, .opacity = PROMPT_OPACITY_OPAQUE, .close = false};
    }
    // After the opaque steps, step is timeBegin + 1, so a timeEnd at or below that closes on the
    // next tick.
    if (step_ < timeEnd_) {
        const int opacity = FadeOpacity();
        ++step_;
        return {.restartTimer = false, .place = false, .opacity = opacity, .close = false};
    }
    return Close();
}

PromptEffect PromptSteps::Close() {
    state_ = PromptState::Closed;
    return {.restartTimer = false, .place = false, .opacity = PROMPT_OPACITY_CLOSED, .close = true};
}

int PromptSteps::FadeOpacity() {
    // Step 10's 238 is above step 9's 7, so that step yields PROMPT_OPACITY_CLOSED instead of
    // jumping back up.
    const int value = EightBitFade(step_);
    // Once the value has wrapped, 0 holds to the end even where later 8-bit
    // values fall again.
    lastOpacity_ = value > lastOpacity_ ? PROMPT_OPACITY_CLOSED : value;
    return lastOpacity_;
}
