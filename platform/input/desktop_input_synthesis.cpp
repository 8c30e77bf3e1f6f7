/*
 * Keeps one input back end, picked from an ordered list of openers, and sends every key and click
 * through Deliver while holding mutex_. The constructor picks at once. While no back end is open,
 * Deliver picks again once INPUT_RETRY_INTERVAL has passed since the last pick. A back end that
 * reports Failed is dropped and the list is tried again from its start. Choice returns the last
 * line that was logged.
 */
#include <utility>

#include "platform/input_synthesis.h"
#include "synthesised_keys.h"

namespace zan {

// The default order is uinput first, then XTest; the first opener that yields a back end wins.
DesktopInputSynthesis::DesktopInputSynthesis(LogLine log)
    : DesktopInputSynthesis({[] { return OpenUinputBackEnd(); }, [] { return OpenXTestBackEnd(); }},
                            std::move(log)) {}

DesktopInputSynthesis::DesktopInputSynthesis(std::vector<BackEndOpener> openers, LogLine log,
                                             Clock clock)
    : openers_(std::move(openers)), log_(std::move(log)), clock_(std::move(clock)) {
    // ChooseLocked writes backEnd_, lastChoice_ and choice_, which the other methods read under
    // mutex_.
    std::lock_guard lock(mutex_);
    ChooseLocked();
}

DesktopInputSynthesis::~DesktopInputSynthesis() = default;

void DesktopInputSynthesis::ChooseLocked() {
    // The old back end is dropped first, so a pick that finds nothing leaves none, and Deliver
    // then waits for the retry timer.
    backEnd_.reset();
    lastChoice_ = clock_();
    std::string reasons;
    std::string chosen;
    for (const BackEndOpener& open : openers_) {
        InputBackEndOpening opening = open();
        if (opening.backEnd) {
            backEnd_ = std::move(opening.backEnd);
            chosen = std::move(opening.description);
            break;
        }
        // Only the openers tried before the chosen one add a reason, joined as "a; b".
        reasons += reasons.empty() ? "" : "; ";
        reasons += opening.description;
    }
    std::string line = "input synthesis: ";
    if (backEnd_) {
        line += chosen;
    } else {
        line += "none, synthesised keys and clicks do nothing";
    }
    if (!reasons.empty()) {
        line += " (" + reasons + ")";
    }
    // Without a back end the choice is made again and again; the log hears
    // only of a change.
    if (line != choice_) {
        choice_ = line;
        if (log_) {
            log_(line);
        }
    }
}

bool DesktopInputSynthesis::Deliver(const std::function<InputResult(InputBackEnd&)>& event) {
    std::lock_guard lock(mutex_);
    if (!backEnd_ && clock_() - lastChoice_ >= INPUT_RETRY_INTERVAL) {
        ChooseLocked();
    }
    // At most two tries: a Failed result picks again and sends the same event once more. Failing
    // twice, or having no back end, gives false.
    for (int attempt = 0; attempt < 2 && backEnd_; ++attempt) {
        switch (event(*backEnd_)) {
            case InputResult::Sent:
                return true;
            case InputResult::NotSent:
                return false;
            case InputResult::Failed:
                ChooseLocked();
                break;
        }
    }
    return false;
}

bool DesktopInputSynthesis::SendKey(std::uint8_t virtualKey, std::uint8_t /*scanCode*/,
                                    std::uint32_t flags) {
    // A key no back end knows would look like a failure to each of them.
    if (input::FindSynthesisedKey(virtualKey) == nullptr) {
        return false;
    }
    // One call is one edge: with KEY_FLAG_RELEASE set the key goes up, otherwise down.
    const bool release = (flags & KEY_FLAG_RELEASE) != 0;
    return Deliver(
        [virtualKey, release](InputBackEnd& backEnd) { return backEnd.Key(virtualKey, release); });
}

std::uint8_t DesktopInputSynthesis::ScanCodeOf(std::uint8_t virtualKey) {
    const input::SynthesisedKey* key = input::FindSynthesisedKey(virtualKey);
    // Gives 0 for a key that has no table entry.
    return key != nullptr ? key->scanCode : 0;
}

bool DesktopInputSynthesis::RightClickAtPointer() {
    return Deliver([](InputBackEnd& backEnd) { return backEnd.RightClick(); });
}

std::string DesktopInputSynthesis::Choice() const {
    std::lock_guard lock(mutex_);
    return choice_;
}

}  // namespace zan
