// The calculator and on-screen keyboard toggles on fakes: which program of
// a role counts as open, how it is closed, which one starts, and that the
// two roles never touch each other's programs.

#include "program_toggle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_launcher.h"
#include "platform/fake_processes.h"
#include "platform/fake_window_system.h"

namespace {

using Post = zan::FakeWindowSystem::Post;

class ProgramToggleTest : public testing::Test {
protected:
    // Every toggle goes through the same role table and the three fakes, so each test only
    // arranges installed programs, windows and processes.
    ToggleResult Toggle(ProgramRole role = ProgramRole::Calculator) {
        return ToggleProgram(role, ROLE_PROGRAMS, {windows, processes, launcher});
    }

    zan::FakeWindowSystem windows;
    zan::FakeProcessTable processes;
    zan::FakeLauncher launcher;
};

// xcalc and galculator are both installed but galculator starts, so it comes first in the
// calculator list; onboard belongs to the other role and plays no part.
TEST_F(ProgramToggleTest, StartsTheFirstInstalledProgramOfTheRole) {
    launcher.Install("xcalc");
    launcher.Install("galculator");
    launcher.Install("onboard");
    const ToggleResult result = Toggle();
    EXPECT_EQ(result.outcome, ToggleOutcome::Started);
    EXPECT_EQ(result.program, "galculator");
    EXPECT_EQ(launcher.TakeStarted(),
              std::vector<std::vector<std::string>>{{"/usr/bin/galculator"}});
    EXPECT_EQ(DescribeToggle(ProgramRole::Calculator, result),
              "calculator: started galculator (pid 1000)");
}

// xcalc is a calculator, so the on-screen keyboard role finds nothing installed and starts
// nothing.
TEST_F(ProgramToggleTest, NothingInstalledStartsNothing) {
    launcher.Install("xcalc");
    const ToggleResult result = Toggle(ProgramRole::OnScreenKeyboard);
    EXPECT_EQ(result.outcome, ToggleOutcome::NoneInstalled);
    EXPECT_TRUE(launcher.TakeStarted().empty());
}

// A running program that has a window is closed by posting WM_CLOSE to that window; no signal is
// sent and nothing starts.
TEST_F(ProgramToggleTest, AnOpenWindowIsAskedToCloseAndNothingStarts) {
    launcher.Install("xcalc");
    windows.AddWindow("XCalc", "Calculator");
    processes.Run("xcalc", 4711);
    const ToggleResult result = Toggle();
    EXPECT_EQ(result.outcome, ToggleOutcome::ClosedWindow);
    EXPECT_EQ(windows.TakePosts(),
              (std::vector<Post>{{"XCalc@Calculator", zan::WindowMessage{zan::WM_CLOSE, 0, 0}}}));
    EXPECT_TRUE(processes.TakeTerminated().empty()) << "the window's close is enough";
    EXPECT_TRUE(launcher.TakeStarted().empty());
}

// With no window, every process of the program gets SIGTERM in table order, while xcalc of the
// other role keeps running. The description lists each pid.
TEST_F(ProgramToggleTest, AProgramWithoutWindowGetsSigtermForEachProcess) {
    launcher.Install("onboard");
    processes.Run("onboard", 300);
    processes.Run("onboard", 301);
    processes.Run("xcalc", 400);
    const ToggleResult result = Toggle(ProgramRole::OnScreenKeyboard);
    EXPECT_EQ(result.outcome, ToggleOutcome::Terminated);
    EXPECT_EQ(processes.TakeTerminated(), (std::vector<int>{300, 301}));
    EXPECT_TRUE(launcher.TakeStarted().empty());
    EXPECT_EQ(DescribeToggle(ProgramRole::OnScreenKeyboard, result),
              "on-screen keyboard: asked onboard to end (SIGTERM to pid 300, 301)");

    // Closed now: the next press starts it again.
    EXPECT_EQ(Toggle(ProgramRole::OnScreenKeyboard).outcome, ToggleOutcome::Started);
}

// kcalc and xcalc both run, and only kcalc is ended, so kcalc precedes xcalc in the list. An open
// program is closed rather than the installed one started.
TEST_F(ProgramToggleTest, TheFirstOpenProgramInTheListIsTheOneClosed) {
    launcher.Install("gnome-calculator");
    processes.Run("xcalc", 500);
    processes.Run("kcalc", 501);
    const ToggleResult result = Toggle();
    EXPECT_EQ(result.program, "kcalc");
    EXPECT_EQ(processes.TakeTerminated(), std::vector<int>{501});
}

// The Onboard window and the florence process belong to the keyboard role, so the calculator
// toggle ignores them, starts xcalc and posts nothing.
TEST_F(ProgramToggleTest, TheOtherRolesProgramsDoNotCount) {
    launcher.Install("xcalc");
    windows.AddWindow("Onboard", "Onboard");
    processes.Run("florence", 600);
    EXPECT_EQ(Toggle(ProgramRole::Calculator).outcome, ToggleOutcome::Started);
    EXPECT_TRUE(windows.TakePosts().empty());
    EXPECT_TRUE(processes.TakeTerminated().empty());
}

// When the fake launcher refuses, the outcome is StartFailed and the description appends the
// launcher's reason after the program name.
TEST_F(ProgramToggleTest, AFailedStartSaysWhy) {
    launcher.Install("xcalc");
    launcher.FailStarts(true);
    const ToggleResult result = Toggle();
    EXPECT_EQ(result.outcome, ToggleOutcome::StartFailed);
    EXPECT_EQ(DescribeToggle(ProgramRole::Calculator, result),
              "calculator: could not start xcalc: cannot start /usr/bin/xcalc");
}

}  // namespace
