// The about box as a person sees it: opened by the system menu's command 16
// on a service that has a display, with the program's texts and an OK button
// that closes it. Runs on Qt's offscreen platform and leaves a picture of the
// box next to the test program.

#include "about_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "service_constants.h"
#include "service_harness.h"
#include "zan_driver_srv_dlg.h"

// fontconfig keeps its font cache for the life of the process and Qt never
// frees it, so LeakSanitizer would count it at exit. Nothing of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

QApplication& Application() {
    static int argc = 1;
    static char name[] = "service_about_box_test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

struct SeenBox {
    bool shown = false;
    QString title;
    QStringList labels;
    QStringList buttons;
    bool showsAPicture = false;
};

// Reads the open box, saves its picture next to the test program.
SeenBox Inspect(QDialog& box) {
    SeenBox seen;
    seen.shown = box.isVisible();
    seen.title = box.windowTitle();
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        seen.labels << label->text();
        seen.showsAPicture = seen.showsAPicture || !label->pixmap().isNull();
    }
    for (QPushButton* button : box.findChildren<QPushButton*>()) {
        seen.buttons << button->text();
    }
    box.grab().save(QString::fromStdString(
        (std::filesystem::path(ZAN_TEST_BIN_DIR) / "about_box.png").string()));
    return seen;
}

int VisibleDialogs() {
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        count += qobject_cast<const QDialog*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
    }
    return count;
}

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application();
        std::filesystem::create_directory(dir_.path() / "run");
        std::filesystem::permissions(dir_.path() / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
    }

    ServiceEnvironment Environment(bool display) const {
        ServiceEnvironment environment;
        environment.locations.programDir = dir_.path() / "program";
        environment.locations.appDataDir = dir_.path() / "config";
        environment.administrator = true;
        environment.displayAvailable = display;
        return environment;
    }

    service_test::TempDir dir_;
};

TEST_F(AboutBoxTest, SystemMenuCommand16ShowsTheBoxWithTheProgramsTexts) {
    CZanDriverSrvDlg window(Environment(true));
    ASSERT_EQ(window.OnInitDialog(), CZanDriverSrvDlg::StartResult::Started);
    // The low four bits of the command are the system's own and do not count.
    window.HandleMessage({WM_SYSCOMMAND, 0x0013, 0});
    QApplication::processEvents();
    ASSERT_NE(window.About(), nullptr);
    QDialog* box = window.About()->OpenBox();
    ASSERT_NE(box, nullptr);
    const SeenBox seen = Inspect(*box);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("关于 ZanDriverSrv"));
    EXPECT_TRUE(seen.labels.contains(QStringLiteral("ZanDriverSrv，1.0 版")));
    EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("确定")});
    EXPECT_TRUE(seen.showsAPicture) << "the program icon";

    box->findChildren<QPushButton*>().value(0)->click();
    QApplication::processEvents();
    EXPECT_EQ(window.About()->OpenBox(), nullptr) << "OK closes the box";
    window.HandleMessage({WM_SYSCOMMAND, 16, 0});
    EXPECT_NE(window.About()->OpenBox(), nullptr) << "and a later request opens it again";
    window.Destroy();
}

// Each request used to run the box in an event loop of its own inside the
// handler; a burst of them nested until the stack ran out. Now every
// request returns at once and raises the one box.
TEST_F(AboutBoxTest, ABurstOfRequestsRaisesOneBoxAndEveryRequestReturns) {
    CZanDriverSrvDlg window(Environment(true));
    ASSERT_EQ(window.OnInitDialog(), CZanDriverSrvDlg::StartResult::Started);
    for (int request = 0; request < 10000; ++request) {
        window.HandleMessage({WM_SYSCOMMAND, 16, 0});
    }
    QApplication::processEvents();
    EXPECT_EQ(VisibleDialogs(), 1);
    window.HandleMessage({WM_CLOSE, 0, 0});
    EXPECT_EQ(VisibleDialogs(), 0) << "the box ends with the service";
}

TEST_F(AboutBoxTest, WithoutADisplayNothingIsShown) {
    CZanDriverSrvDlg window(Environment(false));
    ASSERT_EQ(window.OnInitDialog(), CZanDriverSrvDlg::StartResult::Started);
    window.HandleMessage({WM_SYSCOMMAND, 16, 0});
    QApplication::processEvents();
    EXPECT_EQ(window.About(), nullptr);
    EXPECT_EQ(VisibleDialogs(), 0);
    window.Destroy();
}

}  // namespace
