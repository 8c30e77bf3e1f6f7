// ZanDriverSrv started again and again on an X server of its own that resets
// whenever its last client leaves (as X servers do unless told otherwise)
// and that no other client holds. Nothing of the service may make that
// server reset under Qt's connection, and a display that fails Qt must not
// end the service: it starts, serves and ends cleanly every time.
//
// Each start follows the end of the one before within moments, while the
// server may still be resetting.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "service_harness.h"
#include "zan_test_support/x11_test_client.h"

namespace {

using namespace service_test;

constexpr int STARTS = 50;

// True once the service's window can be found; false as soon as the
// service has ended without one.
bool ServesOrEnds(Process& service, const Session& session) {
    const auto deadline = Clock::now() + LONG_WAIT;
    while (Clock::now() < deadline) {
        if (session.WaitForServiceWindow(100ms)) {
            return true;
        }
        if (service.WaitExit(0ms)) {
            return false;
        }
    }
    return false;
}

TEST(ServiceOnAResettingXServer, StartsFiftyTimesWithoutAnAbort) {
    const std::optional<std::string> display = zan_test::XvfbDisplay();
    ASSERT_TRUE(display) << "runs on its own Xvfb fixture (ZAN_XVFB_DIR)";
    Session session;
    // After the session, which clears the display for the tests that want
    // none.
    ::setenv("DISPLAY", display->c_str(), 1);
    ::setenv("XDG_SESSION_TYPE", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");

    int headless = 0;
    for (int start = 1; start <= STARTS; ++start) {
        auto service = Process::Start({session.ProgramPath().string()}, false);
        const bool served = ServesOrEnds(service, session);
        service.Signal(SIGTERM);
        const std::optional<int> status = service.WaitExit();
        const std::string said = service.Stderr();
        ASSERT_TRUE(served) << "start " << start << " never served; it said:\n" << said;
        ASSERT_EQ(status, 0) << "start " << start << " (134: aborted); it said:\n" << said;
        if (said.find("no display answers") != std::string::npos) {
            ++headless;
        }
    }
    std::cout << headless << " of " << STARTS << " starts found no display and ran headless\n";
    EXPECT_LT(headless, STARTS) << "the server never answered: the test tested nothing";
}

}  // namespace
