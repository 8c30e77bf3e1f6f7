// The popup on a real X server (Xvfb with openbox and the xcompmgr
// compositor, started by the xvfb_popup fixture), as a person at the screen
// sees it: a kind-1 request puts it at the bottom-right corner above the
// window in front, opaque and then fading (screenshots of both go to the
// test artefacts), and the window in front keeps the keyboard focus. The
// built service shows it too.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "popup_fixture.h"
#include "service_harness.h"
#include "x_display.h"
#include "zan_test_support/x11_test_client.h"

namespace {

using namespace popup_test;
using namespace std::chrono_literals;

constexpr int WAIT_MS = 20'000;
// Named after this process: a client left over from an aborted run on the
// same display is not taken for this run's.
std::string Whiteboard() {
    return "palmkey-whiteboard-" + std::to_string(::getpid());
}

std::string Display() {
    return zan_test::XvfbDisplay().value_or("");
}

QApplication& Application() {
    ::setenv("DISPLAY", Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return TestApplication();
}

// A pixel that is neither what lies under the popup nor the popup itself,
// but between the two in every channel: the popup is translucent.
bool IsBlendOf(const QColor& seen, const QColor& under, const QColor& over) {
    const auto between = [](int value, int a, int b) {
        return value >= std::min(a, b) - 2 && value <= std::max(a, b) + 2;
    };
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    return between(seen.red(), under.red(), over.red()) &&
           between(seen.green(), under.green(), over.green()) &&
           between(seen.blue(), under.blue(), over.blue()) && distance(seen, under) > 12 &&
           distance(seen, over) > 12;
}

class PopupOnXTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Display().empty()) << "runs on the Xvfb fixture with a desktop (ZAN_XVFB_DIR)";
        x_ = x_test::XDisplay::Connect(Display());
        ASSERT_NE(x_, nullptr) << "X display " << Display() << " does not answer";
        ASSERT_TRUE(x_->WaitForDesktop(20s)) << "no window manager or compositor";
        Application();
    }

    // A real X client in front, at the bottom-right corner where the popup
    // will show, with the keyboard focus: the whiteboard program in class.
    void StartWhiteboard() {
        whiteboard_.emplace(service_test::Process::Start(
            {"xmessage", "-name", Whiteboard(), "-geometry", "500x300-0-0", "-bg", "white",
             "the whiteboard program in front"},
            false));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return x_->FindClient(Whiteboard()).has_value(); }, WAIT_MS));
        whiteboardWindow_ = *x_->FindClient(Whiteboard());
        if (!QTest::qWaitFor([&] { return x_->InputFocus() == whiteboardWindow_; }, 2000)) {
            x_->SetInputFocus(whiteboardWindow_);
        }
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return x_->InputFocus() == whiteboardWindow_; }, WAIT_MS));
    }

    std::optional<QRect> PopupOnScreen(const CShowMsgDlg& popup) {
        return x_->RectOnScreen(static_cast<xcb_window_t>(popup.winId()));
    }

    std::unique_ptr<x_test::XDisplay> x_;
    std::optional<service_test::Process> whiteboard_;
    xcb_window_t whiteboardWindow_ = XCB_WINDOW_NONE;
};

TEST_F(PopupOnXTest, KindOneShowsAtTheBottomRightAboveTheWindowInFrontThenFades) {
    StartWhiteboard();
    const QRect screen = x_->ScreenRect();
    PopupService service(PopupTimes{10, 20});
    ASSERT_TRUE(service.Started());
    service.SetVolumeText(L"音量：60");
    service.Request(1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return service.Popup() != nullptr && service.Popup()->isVisible(); }, WAIT_MS));
    const CShowMsgDlg& popup = *service.Popup();

    std::optional<QRect> placed;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            placed = PopupOnScreen(popup);
            return placed && placed->bottomRight() == screen.bottomRight();
        },
        WAIT_MS))
        << "placed at " << (placed ? placed->x() : -1) << "," << (placed ? placed->y() : -1);
    EXPECT_EQ(placed->size(), popup.size());
    const auto window = static_cast<xcb_window_t>(popup.winId());
    EXPECT_TRUE(x_->HasNetWmState(window, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(x_->HasNetWmState(window, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_EQ(popup.findChild<QLabel*>(QStringLiteral("text"))->text(), QStringLiteral("音量：60"));

    const QPoint probe = placed->topLeft() + QPoint(2, 2);
    QImage opaque;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            opaque = x_->Capture(screen);
            return opaque.pixelColor(probe) == BACKGROUND;
        },
        WAIT_MS))
        << "the popup is not drawn opaque above the window in front";
    SaveArtefact(opaque, "x11-opaque.png");

    // What lies under the popup shows through it while it fades.
    const QColor under = Qt::white;
    QImage fading;
    bool blended = false;
    [[maybe_unused]] const bool settled = QTest::qWaitFor(
        [&] {
            fading = x_->Capture(screen);
            // Past the first fade steps, so the picture shows it plainly.
            blended = popup.windowOpacity() <= 0.6 &&
                      IsBlendOf(fading.pixelColor(probe), under, BACKGROUND);
            return blended || !popup.isVisible();
        },
        WAIT_MS);
    SaveArtefact(fading, "x11-fading.png");
    EXPECT_TRUE(blended) << "no translucent step was seen";

    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup.isVisible(); }, WAIT_MS));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return x_->Capture(screen).pixelColor(probe) == under; }, WAIT_MS))
        << "the closed popup still shows";

    // Shown again, the same window is still kept off the task bar.
    service.Request(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return placed == PopupOnScreen(popup) && popup.isVisible(); },
                                WAIT_MS));
    EXPECT_EQ(service.Popup(), &popup);
    EXPECT_TRUE(x_->HasNetWmState(window, "_NET_WM_STATE_SKIP_TASKBAR"));
}

TEST_F(PopupOnXTest, TheWindowInFrontKeepsTheKeyboardFocus) {
    StartWhiteboard();
    PopupService service(PopupTimes{3, 8});
    ASSERT_TRUE(service.Started());
    service.Request(5);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return service.Popup() != nullptr && service.Popup()->isVisible(); }, WAIT_MS));

    // Every opaque step raises the popup again; none may take the focus.
    while (service.Popup()->isVisible()) {
        EXPECT_EQ(x_->InputFocus(), whiteboardWindow_);
        QTest::qWait(static_cast<int>(TIMER_PROMPT_STEP_MS) / 2);
    }
    EXPECT_EQ(x_->InputFocus(), whiteboardWindow_);
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
}

struct SessionKind {
    const char* what;
    const char* sessionType;  // XDG_SESSION_TYPE
    const char* qtPlatform;   // QT_QPA_PLATFORM as the session sets it
    friend void PrintTo(const SessionKind& row, std::ostream* out) { *out << row.what; }
};

class BuiltServiceOnXTest : public PopupOnXTest,
                            public ::testing::WithParamInterface<SessionKind> {};

TEST_P(BuiltServiceOnXTest, ShowsThePopupAtTheBottomRightAndClosesIt) {
    service_test::Session session;
    // The session starts the service headless unless told otherwise.
    ::setenv("DISPLAY", Display().c_str(), 1);
    ::setenv("XDG_SESSION_TYPE", GetParam().sessionType, 1);
    ::setenv("QT_QPA_PLATFORM", GetParam().qtPlatform, 1);
    session.WriteDeliveredDocument(
        "<?xml version=\"1.0\"?><Config><KwRes><DlgShow TimeBegin=\"3\" TimeEnd=\"6\"/>"
        "<Prompt PrScr=\"截屏已完成\"/></KwRes></Config>");
    auto service = service_test::Process::Start({session.ProgramPath().string()}, false);
    ASSERT_TRUE(session.WaitForServiceWindow()) << service.Stderr();
    ASSERT_TRUE(session.PostToService(MSG_SHOW_PROMPT, 0, 5));

    std::optional<xcb_window_t> popup;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (popup = x_->FindClient("ZanDriverSrv")).has_value(); }, WAIT_MS))
        << service.Stderr();
    const auto placed = x_->RectOnScreen(*popup);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->bottomRight(), x_->ScreenRect().bottomRight());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !x_->FindClient("ZanDriverSrv").has_value(); }, WAIT_MS))
        << "the popup closes on time";

    ASSERT_TRUE(session.PostToService(WM_CLOSE));
    EXPECT_EQ(service.WaitExit(), 0) << service.Stderr();
}

// On Wayland the service goes to XWayland (here the Xvfb): Qt's Wayland
// platform is not even installed, so staying there would end the service.
INSTANTIATE_TEST_SUITE_P(
    Sessions, BuiltServiceOnXTest,
    ::testing::Values(SessionKind{"x11", "x11", ""},
                      SessionKind{"wayland_with_xwayland", "wayland", "wayland"}),
    [](const ::testing::TestParamInfo<SessionKind>& row) { return std::string(row.param.what); });

}  // namespace
