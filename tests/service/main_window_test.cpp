// The main window in-process: the reload handler, the document each kind of
// user reads, one window per session, and the orderly end.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>

#include "service_constants.h"
#include "service_harness.h"
#include "zan_driver_srv_dlg.h"

namespace {

using service_test::BuiltInRows;
using service_test::DocumentRow;
using service_test::MakeDocument;

// One QCoreApplication for the whole test program, made on first call. argc and argv are static
// because Qt keeps referring to them for the application's lifetime.
QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "service_shell_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Built-in rows with only the first key's click code changed. The distinct values 33, 55, 71 and
// 72 show which document and which row set a window read.
std::vector<DocumentRow> RowsWithKey1Click(int click) {
    auto rows = BuiltInRows();
    rows[0].click = click;
    return rows;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next step reads it.
    std::ofstream(path) << text;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application();
        ::setenv("XDG_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
        std::filesystem::create_directory(dir_.path() / "run");
        std::filesystem::permissions(dir_.path() / "run", std::filesystem::perms::owner_all);
        // Every test starts with a delivered document whose first row set gives key 1 click 33.
        // With a first argument of 0 the first row set applies; with 1 the second one does, as the
        // reload test shows.
        WriteFile(DeliveredCopy(), MakeDocument(0, RowsWithKey1Click(33), BuiltInRows()));
    }

    // The administrator flag decides which copy is read: administrators read the delivered copy,
    // and other users read a per-user copy made on first start.
    ServiceEnvironment Environment(bool administrator) const {
        ServiceEnvironment environment;
        environment.locations.programDir = dir_.path() / "program";
        environment.locations.appDataDir = dir_.path() / "config";
        environment.administrator = administrator;
        return environment;
    }
    std::filesystem::path DeliveredCopy() const { return dir_.path() / "program" / "Palmkey.xml"; }
    std::filesystem::path PerUserCopy() const {
        return dir_.path() / "config" / "ZanSoftware" / "Drivers" / "Palmkey.xml";
    }
    // The file a started window leaves in the runtime folder, and removes when it ends.
    std::filesystem::path EndpointFile() const {
        return dir_.path() / "run" / "zansoftware" / "windows" / "%2332770@ZanDriverSrv";
    }

    service_test::TempDir dir_;
};

int Key1Click(const CZanDriverSrvDlg& window) {
    return window.Config().Snapshot()->keys[0].click;
}

// A non-administrator reload must pick the per-user copy (71) over the newer delivered one (55),
// and a mode switch to the second row set must apply at once (72).
TEST_F(MainWindowTest, ReloadMessageReadsTheEditedPerUserDocument) {
    CZanDriverSrvDlg window(Environment(false));
    ASSERT_EQ(window.OnInitDialog(), CZanDriverSrvDlg::StartResult::Started);
    ASSERT_TRUE(std::filesystem::exists(PerUserCopy())) << "first start copies the document";
    EXPECT_EQ(Key1Click(window), 33);

    WriteFile(PerUserCopy(), MakeDocument(0, RowsWithKey1Click(71), BuiltInRows()));
    WriteFile(DeliveredCopy(), MakeDocument(0, RowsWithKey1Click(55), BuiltInRows()));
    window.HandleMessage({MSG_RELOAD_CONFIG, 0, 0});
    EXPECT_EQ(Key1Click(window), 71);

    WriteFile(PerUserCopy(), MakeDocument(1, BuiltInRows(), RowsWithKey1Click(72)));
    window.HandleMessage({MSG_RELOAD_CONFIG, 0, 0});
    EXPECT_EQ(Key1Click(window), 72) << "a switch to custom mode takes effect in one reload";
    // The flag is 0 because the window was made with administrator false, and no reload changes
    // it.
    EXPECT_EQ(window.State().bAdmin.load(), 0) << "the administrator flag is kept from start";
}

TEST_F(MainWindowTest, AdministratorReadsTheDeliveredCopy) {
    CZanDriverSrvDlg window(Environment(true));
    ASSERT_EQ(window.OnInitDialog(), CZanDriverSrvDlg::StartResult::Started);
    WriteFile(DeliveredCopy(), MakeDocument(0, RowsWithKey1Click(55), BuiltInRows()));
    window.OnReloadConfig();
    EXPECT_EQ(Key1Click(window), 55);
    // Reading the delivered copy never creates a per-user copy.
    EXPECT_FALSE(std::filesystem::exists(PerUserCopy()));
}

TEST_F(MainWindowTest, UnreadableDocumentLeavesTheBuiltInCodes) {
    // Truncated XML: the read fails and the built-in table stays in force.
    WriteFile(DeliveredCopy(), "<Config><Palmkey><Key0 Click=");
    CZanDriverSrvDlg window(Environment(true));
    ASSERT_EQ(window.OnInitDialog(), CZanDriverSrvDlg::StartResult::Started);
    EXPECT_EQ(Key1Click(window), 33);
    // A second built-in value, from a key other than the first, shows the whole table is kept and
    // not just one entry.
    EXPECT_EQ(window.Config().Snapshot()->keys[7].doubleClick, 273);
}

TEST_F(MainWindowTest, SecondWindowInTheSessionIsRefused) {
    CZanDriverSrvDlg first(Environment(true));
    ASSERT_EQ(first.OnInitDialog(), CZanDriverSrvDlg::StartResult::Started);
    CZanDriverSrvDlg second(Environment(true));
    EXPECT_EQ(second.OnInitDialog(), CZanDriverSrvDlg::StartResult::AlreadyRunning);
    // The refused window must not delete the endpoint of the one already running.
    EXPECT_TRUE(std::filesystem::exists(EndpointFile())) << "the refused one leaves it alone";
}

TEST_F(MainWindowTest, UnusableRuntimeFolderIsAFailureWithAReason) {
    const auto folder = dir_.path() / "run" / "zansoftware";
    std::filesystem::create_directory(folder);
    // Group read and execute make the folder 0750 rather than owner-only, and start then fails
    // with a non-empty reason.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec);
    CZanDriverSrvDlg window(Environment(true));
    EXPECT_EQ(window.OnInitDialog(), CZanDriverSrvDlg::StartResult::Failed);
    EXPECT_FALSE(window.StartError().empty());
}

TEST_F(MainWindowTest, CloseMessageEndsOnceAndRemovesTheEndpoint) {
    CZanDriverSrvDlg window(Environment(true));
    ASSERT_EQ(window.OnInitDialog(), CZanDriverSrvDlg::StartResult::Started);
    int finished = 0;
    QObject::connect(&window, &CZanDriverSrvDlg::finished, [&] { ++finished; });
    // A prompt request of kind 4 on a window made without a display, so no popup widget may be
    // created.
    window.HandleMessage({2428, 0, 4});
    EXPECT_EQ(window.PromptDialog(), nullptr) << "headless: no popup, no widget at all";
    window.HandleMessage({WM_SYSCOMMAND, 0xF020, 0});  // minimise: nothing to do
    window.HandleMessage({WM_SYSCOMMAND, 16, 0});      // headless: no about box
    EXPECT_EQ(finished, 0) << "other messages do not end the service";
    window.HandleMessage({WM_CLOSE, 0, 0});
    // Destroy after WM_CLOSE must not emit finished a second time, and it removes the endpoint
    // file.
    window.Destroy();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(std::filesystem::exists(EndpointFile()));
}

}  // namespace
