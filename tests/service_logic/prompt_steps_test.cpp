/*
 * Tests PromptSteps, the state machine behind the popup's showing and fading, and InCloseSquare.
 * The machine moves between Closed, Opaque and Fading on Refresh, Tick and ClickInSquare. Each
 * event returns a PromptEffect telling the caller whether to restart the 100 ms timer, place the
 * window, set an opacity or close. Timelines run the machine against a harness that owns the
 * timer, a per-state table checks single transitions, and the last test covers ticks and clicks
 * that arrive after the close.
 */
#include "prompt_steps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"

// Found by gtest through the enum's namespace: failures name the state.
void PrintTo(PromptState state, std::ostream* out) {
    *out << PromptStateName(state);
}

namespace {

// The harness's tick period in virtual ms, used both for each re-arm and for a restart.
constexpr std::uint64_t STEP_MS = 100;
// Popup width handed to Click; its close square is 264 / 11 = 24 pixels, covering x 240 to 263 and
// y 0 to 23.
constexpr int WIDTH = 264;

// One timeline request: a refresh, or a click at x and y within the popup.
struct Request {
    enum class Kind { Refresh, Click } kind = Kind::Refresh;
    std::uint64_t atMs = 0;
    int x = 0;
    int y = 0;
};

Request RefreshAt(std::uint64_t atMs) {
    return {Request::Kind::Refresh, atMs};
}

Request ClickAt(std::uint64_t atMs, int x, int y) {
    return {Request::Kind::Click, atMs, x, y};
}

// Runs the machine on virtual time with a 100 ms timer that the effects arm
// and stop, and writes what a person would see, tick by tick: "P255" placed
// and opaque, "182" a fade value, "close@T" hidden at T ms, "refresh@T" a
// request. Equal neighbours are folded: "P255*31".
class StepsHarness {
public:
    // The two times go straight to PromptSteps as timeBegin and timeEnd, counted in tick steps.
    StepsHarness(std::int32_t timeBegin, std::int32_t timeEnd) : steps_(timeBegin, timeEnd) {}

    // Steps one ms at a time up to 60 000. Requests must be sorted by atMs, because delivery only
    // looks at the next one, and a request behind an earlier time is never sent. Within one ms the
    // request goes before the tick.
    std::string Run(std::vector<Request> requests) {
        const std::uint64_t endMs = 60'000;
        std::size_t next = 0;
        for (std::uint64_t now = 0; now <= endMs; ++now) {
            while (next < requests.size() && requests[next].atMs == now) {
                Deliver(now, requests[next++]);
            }
            // The next tick is set due before Apply runs, so a close from this tick can clear it
            // and a restart sets the same time.
            if (tickDueMs_ && *tickDueMs_ == now) {
                tickDueMs_ = now + STEP_MS;
                Apply(now, steps_.Handle(PromptEvent::Tick));
            }
        }
        return Folded();
    }

    const PromptSteps& Steps() const { return steps_; }

private:
    // Only refreshes are noted; a click shows only through its effect, so a click outside the
    // square leaves no trace.
    void Deliver(std::uint64_t now, const Request& request) {
        if (request.kind == Request::Kind::Refresh) {
            Note("refresh@" + std::to_string(now));
            Apply(now, steps_.Handle(PromptEvent::Refresh));
        } else {
            Apply(now, steps_.Click(WIDTH, request.x, request.y));
        }
    }

    // restartTimer is handled first, so a close in the same effect still leaves no timer running.
    // A close notes only "close@T" and hides any opacity it carries.
    void Apply(std::uint64_t now, const PromptEffect& effect) {
        if (effect.restartTimer) {
            tickDueMs_ = now + STEP_MS;
        }
        if (effect.close) {
            tickDueMs_.reset();
            Note("close@" + std::to_string(now));
            return;
        }
        if (effect.opacity) {
            Note((effect.place ? "P" : "") + std::to_string(*effect.opacity));
        } else if (effect.place) {
            Note("P");
        }
    }

    // Consecutive equal notes fold into one entry with a count; 31 opaque ticks become "P255*31".
    void Note(const std::string& seen) {
        if (!seen_.empty() && seen_.back().first == seen) {
            ++seen_.back().second;
        } else {
            seen_.emplace_back(seen, 1);
        }
    }

    std::string Folded() const {
        std::string text;
        for (const auto& [seen, count] : seen_) {
            text += (text.empty() ? "" : " ") + seen;
            if (count > 1) {
                text += "*" + std::to_string(count);
            }
        }
        return text;
    }

    PromptSteps steps_;
    std::optional<std::uint64_t> tickDueMs_;
    std::vector<std::pair<std::string, int>> seen_;
};

struct Timeline {
    const char* what;
    std::int32_t timeBegin;
    std::int32_t timeEnd;
    std::vector<Request> requests;
    std::string seen;
};

void PrintTo(const Timeline& testCase, std::ostream* out) {
    *out << testCase.what;
}

class PromptTimelineTest : public testing::TestWithParam<Timeline> {};

// Every timeline must end Closed, and the 60 s run leaves room for each row to get there.
TEST_P(PromptTimelineTest, ShowsWhatTheTimelineSays) {
    const Timeline& timeline = GetParam();
    StepsHarness harness(timeline.timeBegin, timeline.timeEnd);
    EXPECT_EQ(harness.Run(timeline.requests), timeline.seen);
    EXPECT_EQ(harness.Steps().State(), PromptState::Closed);
}

// Traced on "30 40": the refresh at 0 arms the timer, and the ticks at 100 to 3100 are 31 opaque
// steps (timeBegin + 1). Ticks at 3200 to 4000 fall by 25 each, and the tick at 4100, step timeEnd
// + 1, closes. When timeEnd is not above timeBegin the close comes at step timeBegin + 2, so "5 5"
// and "5 2" close at 700; a negative timeBegin acts as 0. A refresh counts steps from its own
// time, so "2 6" refreshed at 450 closes at 450 + 700 = 1150.
INSTANTIATE_TEST_SUITE_P(
    VirtualTime, PromptTimelineTest,
    testing::Values(
        Timeline{"30 40: opaque to step 30, fades 225 to 25, closed 4.1 s after the request",
                 30,
                 40,
                 {RefreshAt(0)},
                 "refresh@0 P255*31 225 200 175 150 125 100 75 50 25 close@4100"},
        Timeline{"10 20 as delivered",
                 10,
                 20,
                 {RefreshAt(0)},
                 "refresh@0 P255*11 213 188 163 138 113 88 63 38 13 close@2100"},
        Timeline{"0 15: the fade holds 0 where 8 bits would wrap to 238",
                 0,
                 15,
                 {RefreshAt(0)},
                 "refresh@0 P255 207 182 157 132 107 82 57 32 7 0*5 close@1600"},
        Timeline{"9 13: the first fade value 238 is a fall from opaque",
                 9,
                 13,
                 {RefreshAt(0)},
                 "refresh@0 P255*10 238 213 188 close@1400"},
        Timeline{"end one past begin: no fade", 5, 6, {RefreshAt(0)}, "refresh@0 P255*6 close@700"},
        Timeline{"end equal to begin: no fade", 5, 5, {RefreshAt(0)}, "refresh@0 P255*6 close@700"},
        Timeline{"end below begin: no fade", 5, 2, {RefreshAt(0)}, "refresh@0 P255*6 close@700"},
        Timeline{"0 0 of a document without times: one opaque step",
                 0,
                 0,
                 {RefreshAt(0)},
                 "refresh@0 P255 close@200"},
        Timeline{"negative begin counts as 0",
                 -5,
                 3,
                 {RefreshAt(0)},
                 "refresh@0 P255 207 182 close@400"},
        Timeline{"refresh while fading restarts the opaque steps",
                 2,
                 6,
                 {RefreshAt(0), RefreshAt(450)},
                 "refresh@0 P255*3 157 refresh@450 P255*3 157 132 107 close@1150"},
        Timeline{"refresh while opaque restarts the count",
                 2,
                 3,
                 {RefreshAt(0), RefreshAt(250)},
                 "refresh@0 P255*2 refresh@250 P255*3 close@650"},
        Timeline{"request after the close shows it again",
                 0,
                 1,
                 {RefreshAt(0), RefreshAt(1000)},
                 "refresh@0 P255 close@200 refresh@1000 P255 close@1200"},
        Timeline{"click in the close square closes at once",
                 30,
                 40,
                 {RefreshAt(0), ClickAt(250, 240, 0)},
                 "refresh@0 P255*2 close@250"},
        Timeline{"click elsewhere does nothing",
                 1,
                 3,
                 {RefreshAt(0), ClickAt(150, 10, 10), ClickAt(250, 239, 0)},
                 "refresh@0 P255*2 182 close@400"},
        Timeline{"click while fading, then a request",
                 0,
                 10,
                 {RefreshAt(0), ClickAt(350, 263, 23), RefreshAt(500)},
                 "refresh@0 P255 207 182 close@350 refresh@500 P255 207 182 157 132 107 82 57 32 "
                 "7 close@1600"}),
    CaseName<Timeline>);

// One click probe: the popup width, the point, and whether the point lies in the close square.
struct SquareCase {
    const char* what;
    int width;
    int x;
    int y;
    bool inside;
};

void PrintTo(const SquareCase& testCase, std::ostream* out) {
    *out << testCase.what;
}

class CloseSquareTest : public testing::TestWithParam<SquareCase> {};

// The square sits at the top right, with side width / 11 in integer division. A 263-wide popup
// gives 23, so x 240 to 262 and y 0 to 22; a 10-wide popup gives 0, an empty square.
TEST_P(CloseSquareTest, IsTheTopRightSquareOfAnEleventhOfTheWidth) {
    const SquareCase& square = GetParam();
    EXPECT_EQ(InCloseSquare(square.width, square.x, square.y), square.inside);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, CloseSquareTest,
    testing::Values(SquareCase{"264 wide: top left corner of the square", 264, 240, 0, true},
                    SquareCase{"264 wide: bottom right pixel of the square", 264, 263, 23, true},
                    SquareCase{"264 wide: one left of the square", 264, 239, 0, false},
                    SquareCase{"264 wide: one below the square", 264, 263, 24, false},
                    SquareCase{"264 wide: right of the window", 264, 264, 0, false},
                    SquareCase{"264 wide: above the window", 264, 250, -1, false},
                    SquareCase{"263 wide rounds toward zero: 23", 263, 240, 22, true},
                    SquareCase{"263 wide: 23 pixels high only", 263, 240, 23, false},
                    SquareCase{"10 wide: no square at all", 10, 9, 0, false}),
    CaseName<SquareCase>);

// The header's table of states and events, line by line: with timeBegin 1
// and timeEnd 4 the popup is opaque after the refresh and the first tick,
// fades from the second tick on and closes at the fifth.
struct Transition {
    const char* what;
    std::vector<PromptEvent> before;  // from a new machine to the state of the line
    PromptState from;
    PromptEvent event;
    PromptState next;
    PromptEffect effect;
};

void PrintTo(const Transition& transition, std::ostream* out) {
    *out << transition.what;
}

// Short names so that the table rows stay readable.
constexpr PromptEvent REFRESH = PromptEvent::Refresh;
constexpr PromptEvent TICK = PromptEvent::Tick;
constexpr PromptEvent CLICK = PromptEvent::ClickInSquare;
// The effect of every Refresh in the table: only a timer restart, with no placement or opacity
// until the next tick.
const PromptEffect RESTARTED{
    .restartTimer = true, .place = false, .opacity = std::nullopt, .close = false};
// Every opaque tick places the popup at full opacity, including the last one, which moves the
// machine to Fading.
const PromptEffect OPAQUE_AND_PLACED{
    .restartTimer = false, .place = true, .opacity = PROMPT_OPACITY_OPAQUE, .close = false};
// The closing tick and a click in the square give this same effect: closed opacity and close, with
// no timer restart.
const PromptEffect CLOSED{
    .restartTimer = false, .place = false, .opacity = PROMPT_OPACITY_CLOSED, .close = true};

class PromptTransitionTest : public testing::TestWithParam<Transition> {};

// Each row builds a new PromptSteps(1, 4), replays `before`, then checks one event's effect and
// the next state.
TEST_P(PromptTransitionTest, FollowsTheTable) {
    const Transition& line = GetParam();
    PromptSteps steps(1, 4);
    for (const PromptEvent event : line.before) {
        steps.Handle(event);
    }
    // ASSERT stops a row whose setup did not reach the expected state, rather than reporting a
    // wrong transition.
    ASSERT_EQ(steps.State(), line.from);
    EXPECT_EQ(steps.Handle(line.event), line.effect)
        << PromptStateName(line.from) << " + " << PromptEventName(line.event);
    EXPECT_EQ(steps.State(), line.next)
        << PromptStateName(line.from) << " + " << PromptEventName(line.event);
}

// With 1 4, the "Fading Tick" row is the third tick, which fades to 182, and the "at timeEnd" row
// is the fifth. A Tick while Closed still asks for a close, so a timer left running is stopped; a
// click in the square while Closed does nothing.
INSTANTIATE_TEST_SUITE_P(
    StatesAndEvents, PromptTransitionTest,
    testing::Values(
        Transition{"Closed Refresh: Opaque, timer restarted",
                   {},
                   PromptState::Closed,
                   REFRESH,
                   PromptState::Opaque,
                   RESTARTED},
        Transition{"Opaque Tick within the opaque steps: placed, 255",
                   {REFRESH},
                   PromptState::Opaque,
                   TICK,
                   PromptState::Opaque,
                   OPAQUE_AND_PLACED},
        Transition{"Opaque Tick, the last opaque step: Fading",
                   {REFRESH, TICK},
                   PromptState::Opaque,
                   TICK,
                   PromptState::Fading,
                   OPAQUE_AND_PLACED},
        Transition{
            "Fading Tick: faded",
            {REFRESH, TICK, TICK},
            PromptState::Fading,
            TICK,
            PromptState::Fading,
            PromptEffect{.restartTimer = false, .place = false, .opacity = 182, .close = false}},
        Transition{"Fading Tick at timeEnd: Closed",
                   {REFRESH, TICK, TICK, TICK, TICK},
                   PromptState::Fading,
                   TICK,
                   PromptState::Closed,
                   CLOSED},
        Transition{"Opaque Refresh: restarted",
                   {REFRESH, TICK},
                   PromptState::Opaque,
                   REFRESH,
                   PromptState::Opaque,
                   RESTARTED},
        Transition{"Fading Refresh: opaque again",
                   {REFRESH, TICK, TICK},
                   PromptState::Fading,
                   REFRESH,
                   PromptState::Opaque,
                   RESTARTED},
        Transition{"Opaque ClickInSquare: Closed",
                   {REFRESH, TICK},
                   PromptState::Opaque,
                   CLICK,
                   PromptState::Closed,
                   CLOSED},
        Transition{"Fading ClickInSquare: Closed",
                   {REFRESH, TICK, TICK},
                   PromptState::Fading,
                   CLICK,
                   PromptState::Closed,
                   CLOSED},
        Transition{
            "Closed Tick: timer stopped again",
            {},
            PromptState::Closed,
            TICK,
            PromptState::Closed,
            PromptEffect{
                .restartTimer = false, .place = false, .opacity = std::nullopt, .close = true}},
        Transition{"Closed ClickInSquare: nothing",
                   {},
                   PromptState::Closed,
                   CLICK,
                   PromptState::Closed,
                   PromptEffect{}}),
    CaseName<Transition>);

// With 0 0 the first tick is the only opaque step and the second closes at opacity 0. After that a
// tick only repeats the close, with no opacity, and a click returns the empty effect, leaving the
// state Closed.
TEST(PromptSteps, TickOrClickAfterTheCloseShowsNothing) {
    PromptSteps steps(0, 0);
    steps.Handle(PromptEvent::Refresh);
    steps.Handle(PromptEvent::Tick);
    // The braces follow PromptEffect's field order: restartTimer, place, opacity, close.
    const PromptEffect closing{false, false, 0, true};
    ASSERT_EQ(steps.Handle(PromptEvent::Tick), closing);

    const PromptEffect stopOnly{false, false, std::nullopt, true};
    EXPECT_EQ(steps.Handle(PromptEvent::Tick), stopOnly)
        << "a tick queued before the timer stopped only stops it again";
    EXPECT_EQ(steps.Handle(PromptEvent::ClickInSquare), PromptEffect{});
    EXPECT_EQ(steps.State(), PromptState::Closed);
}

}  // namespace
