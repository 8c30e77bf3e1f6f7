// The settings dialog and the running service together: the service runs on
// the simulated Palmkey, the test's endpoints play the host applications'
// relays, and the real dialog (offscreen) edits the service's document.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <fstream>
#include <optional>
#include <sstream>

#include "dialog_driver.h"
#include "service_harness.h"
#include "ui_zan_custom_btn_dlg.h"
#include "zan_custom_btn_dlg.h"

namespace {

using namespace service_test;
using Codes = std::vector<std::uint64_t>;

std::string DeliveredDocument() {
    std::ifstream in(BinDir() / "Palmkey.xml");
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class SettingsWithServiceTest : public ::testing::Test {
protected:
    void SetUp() override { settings_test::Application(); }

    void TearDown() override {
        if (simulator_) {
            simulator_->WriteLine("quit");
            EXPECT_EQ(simulator_->WaitExit(), 0);
        }
    }

    void StartService() {
        session_.WriteDeliveredDocument(DeliveredDocument());
        simulator_.emplace(Process::Start(
            {(BinDir() / "palmkey-sim").string(), "--", session_.ProgramPath().string()}, true));
        ASSERT_TRUE(simulator_->WaitForLine("started"));
        ASSERT_TRUE(session_.WaitForServiceWindow());
        // Key 2's click code is 48 in both sections: its press shows that the
        // reader runs.
        Device("press 2", "pressed");
        ASSERT_EQ(AtBothRelays(1), (std::pair<Codes, Codes>{{48}, {48}}));
    }

    void Device(const std::string& command, const std::string& done) {
        simulator_->WriteLine(command);
        ASSERT_TRUE(simulator_->WaitForLine(done)) << command;
    }

    std::pair<Codes, Codes> AtBothRelays(std::size_t count) {
        return {vellum_.WaitCodes(count), tadpole_.WaitCodes(count)};
    }

    Session session_;  // first: the relays live in its runtime folder
    Relay vellum_{"TfrmForward", "Vellum"};
    Relay tadpole_{"TfrmTadpoleForward", "ZanTadpoleResend"};
    std::optional<Process> simulator_;
};

TEST_F(SettingsWithServiceTest, OkSwitchesTheRunningServiceToTheNewAssignment) {
    StartService();
    // The delivered document starts in default mode, where combination 1
    // (row 7) posts 53.
    Device("combo 1", "combo 1");
    ASSERT_EQ(AtBothRelays(1), (std::pair<Codes, Codes>{{53}, {53}}));

    SettingsEnvironment environment;
    environment.locations = {session_.ProgramPath().parent_path(), session_.root() / "config"};
    environment.administrator = true;
    CZanCustomBtnDlg dialog(std::move(environment));
    dialog.OnInitDialog();
    dialog.show();
    dialog.Form().customRadio->click();
    settings_test::ChooseEntry(*dialog.Form().keyCombo7, 7);  // entry 8: host command 39
    dialog.Form().okButton->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    // The reload runs on the service's own loop and may trail the next
    // report; a press the old assignment still took posts 53.
    std::pair<Codes, Codes> seen;
    for (int attempt = 0; attempt < 5; ++attempt) {
        Device("combo 1", "combo 1");
        seen = AtBothRelays(1);
        if (seen.first != Codes{53}) {
            break;
        }
    }
    EXPECT_EQ(seen, (std::pair<Codes, Codes>{{39}, {39}}));
}

}  // namespace
