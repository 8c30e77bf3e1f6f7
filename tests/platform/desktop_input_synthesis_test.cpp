// The choice of input back end: first that opens, chosen again after a
// failure, one log line per change, and keys no back end knows never reach
// one.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/input_synthesis.h"

namespace {

using zan::InputBackEnd;
using zan::InputBackEndOpening;
using zan::InputResult;

// What every fake back end did, across back ends, in order.
struct Journal {
    std::vector<std::string> events;
    std::vector<std::string> log;
    int opens = 0;
};

class FakeBackEnd : public InputBackEnd {
public:
    FakeBackEnd(std::string name, Journal& journal, std::vector<InputResult> results)
        : name_(std::move(name)), journal_(journal), results_(std::move(results)) {}

    InputResult Key(std::uint8_t virtualKey, bool release) override {
        journal_.events.push_back(name_ + " key " + std::to_string(virtualKey) +
                                  (release ? " up" : " down"));
        return Next();
    }
    InputResult RightClick() override {
        journal_.events.push_back(name_ + " right click");
        return Next();
    }

private:
    InputResult Next() {
        if (results_.empty()) {
            return InputResult::Sent;
        }
        const InputResult result = results_.front();
        results_.erase(results_.begin());
        return result;
    }

    std::string name_;
    Journal& journal_;
    std::vector<InputResult> results_;
};

// An opener that fails with `reason`, or opens a back end that answers
// `results` in turn (then Sent).
zan::DesktopInputSynthesis::BackEndOpener Opener(Journal& journal, std::string name, bool opens,
                                                 std::vector<InputResult> results = {}) {
    return [&journal, name, opens, results] {
        ++journal.opens;
        if (!opens) {
            return InputBackEndOpening{nullptr, name + " unavailable: test"};
        }
        return InputBackEndOpening{std::make_unique<FakeBackEnd>(name, journal, results),
                                   name + " (test)"};
    };
}

zan::DesktopInputSynthesis::LogLine Log(Journal& journal) {
    return [&journal](const std::string& line) { journal.log.push_back(line); };
}

constexpr std::uint8_t MUTE = zan::VIRTUAL_KEY_VOLUME_MUTE;

TEST(DesktopInputSynthesisTest, UsesTheFirstThatOpensAndSaysWhy) {
    Journal journal;
    zan::DesktopInputSynthesis input(
        {Opener(journal, "uinput", false), Opener(journal, "XTest", true)}, Log(journal));
    EXPECT_EQ(journal.log,
              std::vector<std::string>{"input synthesis: XTest (test) (uinput unavailable: test)"});
    EXPECT_TRUE(input.SendKey(MUTE, 0, zan::KEY_FLAG_EXTENDED));
    EXPECT_TRUE(input.SendKey(MUTE, 0, zan::KEY_FLAG_EXTENDED | zan::KEY_FLAG_RELEASE));
    EXPECT_TRUE(input.RightClickAtPointer());
    EXPECT_EQ(journal.events, (std::vector<std::string>{"XTest key 173 down", "XTest key 173 up",
                                                        "XTest right click"}));
}

TEST(DesktopInputSynthesisTest, ChoosesAgainAfterAFailureAndRetriesTheEvent) {
    Journal journal;
    // The first XTest connection fails at its first event; the next one works.
    bool firstConnection = true;
    zan::DesktopInputSynthesis input(
        {Opener(journal, "uinput", false),
         [&journal, &firstConnection] {
             ++journal.opens;
             const std::vector<InputResult> results =
                 firstConnection ? std::vector<InputResult>{InputResult::Failed}
                                 : std::vector<InputResult>{};
             const std::string name = firstConnection ? "old" : "new";
             firstConnection = false;
             return InputBackEndOpening{std::make_unique<FakeBackEnd>(name, journal, results),
                                        name + " XTest"};
         }},
        Log(journal));
    EXPECT_TRUE(input.RightClickAtPointer());
    EXPECT_EQ(journal.events, (std::vector<std::string>{"old right click", "new right click"}));
    EXPECT_EQ(journal.log.size(), 2U) << "the new choice is logged";
    EXPECT_EQ(input.Choice(), "input synthesis: new XTest (uinput unavailable: test)");
}

TEST(DesktopInputSynthesisTest, AnEventTheBackEndCannotMakeIsNoFailure) {
    Journal journal;
    zan::DesktopInputSynthesis input({Opener(journal, "XTest", true, {InputResult::NotSent})},
                                     Log(journal));
    EXPECT_FALSE(input.SendKey(MUTE, 0, 0));
    EXPECT_TRUE(input.SendKey(MUTE, 0, 0));
    EXPECT_EQ(journal.opens, 1) << "no second back end was opened";
}

TEST(DesktopInputSynthesisTest, WithoutBackEndEventsTryAgainNowAndThenAndLogOnlyChanges) {
    Journal journal;
    bool displayUp = false;
    auto now = std::chrono::steady_clock::time_point{};
    zan::DesktopInputSynthesis input(
        {Opener(journal, "uinput", false),
         [&journal, &displayUp] {
             ++journal.opens;
             if (!displayUp) {
                 return InputBackEndOpening{nullptr, "XTest unavailable: no display"};
             }
             return InputBackEndOpening{
                 std::make_unique<FakeBackEnd>("XTest", journal, std::vector<InputResult>{}),
                 "XTest"};
         }},
        Log(journal), [&now] { return now; });
    EXPECT_EQ(journal.opens, 2);
    EXPECT_FALSE(input.RightClickAtPointer());
    EXPECT_EQ(journal.opens, 2) << "a key stroke's second event does not try again";

    now += zan::INPUT_RETRY_INTERVAL;
    EXPECT_FALSE(input.RightClickAtPointer());
    EXPECT_EQ(journal.opens, 4);
    EXPECT_EQ(journal.log, std::vector<std::string>{
                               "input synthesis: none, synthesised keys and clicks do nothing "
                               "(uinput unavailable: test; XTest unavailable: no display)"});

    displayUp = true;
    now += zan::INPUT_RETRY_INTERVAL;
    EXPECT_TRUE(input.RightClickAtPointer());
    EXPECT_EQ(journal.events, std::vector<std::string>{"XTest right click"});
    EXPECT_EQ(journal.log.size(), 2U);
}

TEST(DesktopInputSynthesisTest, KeysNoBackEndKnowsNeverReachOne) {
    Journal journal;
    zan::DesktopInputSynthesis input({Opener(journal, "uinput", true)}, Log(journal));
    for (const std::uint8_t virtualKey : {0x00, 0x41, 0xAE, 0xFF}) {
        EXPECT_FALSE(input.SendKey(virtualKey, 0, 0)) << int{virtualKey};
        EXPECT_EQ(input.ScanCodeOf(virtualKey), 0) << int{virtualKey};
    }
    EXPECT_TRUE(journal.events.empty());
    EXPECT_EQ(journal.opens, 1);
    EXPECT_EQ(input.ScanCodeOf(zan::VIRTUAL_KEY_VOLUME_MUTE), 0x20);
    EXPECT_STREQ(zan::VirtualKeyName(zan::VIRTUAL_KEY_PRINT_SCREEN), "print-screen");
}

}  // namespace
