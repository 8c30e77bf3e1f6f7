// The volume keys end to end: ZanDriverSrv on the simulated Palmkey steps
// the test sound server's default output, and its popup request comes back
// to its own window. The service's log shows that request arriving.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service_harness.h"
#include "sound_test_client.h"

namespace {

using namespace service_test;

// Row 0 (combination number 8) runs action 1; a step up adds "VolDn".
std::string VolumeDocument() {
    auto rows = BuiltInRows();
    rows[0].combination = 1;
    std::string document = MakeDocument(0, rows, BuiltInRows());
    const std::string resources =
        "  <KwRes>\n    <VolOffSet VolUp=\"5\" VolDn=\"15\" />\n"
        "    <Prompt Vlome=\"Vol \" />\n  </KwRes>\n</Config>\n";
    document.replace(document.rfind("</Config>"), std::string::npos, resources);
    return document;
}

// Reads the service's log until every awaited text has been in a line, in
// any order; returns those that never came.
std::set<std::string> AwaitLogLines(Process& simulator, std::set<std::string> awaited) {
    const auto deadline = Clock::now() + LONG_WAIT;
    while (!awaited.empty() && Clock::now() < deadline) {
        const auto line = simulator.ReadErrorLine(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!line) {
            break;
        }
        std::erase_if(awaited, [&](const std::string& text) {
            return line->find(text) != std::string::npos;
        });
    }
    return awaited;
}

// ZanDriverSrv beside the simulated Palmkey, once its log has named the back
// end its volume keys found and row 0's combination has been pressed;
// nullopt, with the failure recorded, when either did not happen.
std::optional<Process> StartServiceAndPressRow0(const Session& session,
                                                const std::string& backEndLine) {
    Process simulator = Process::Start(
        {(BinDir() / "palmkey-sim").string(), "--", session.ProgramPath().string()}, true);
    if (!simulator.WaitForLine("started")) {
        ADD_FAILURE() << "palmkey-sim did not start";
        return std::nullopt;
    }
    if (!simulator.WaitForErrorLine(backEndLine)) {
        ADD_FAILURE() << "the service's log never said: " << backEndLine;
        return std::nullopt;
    }
    // Written before the first poll opens the node, the report waits in it.
    simulator.WriteLine("combo 8");
    if (!simulator.WaitForLine("combo 8")) {
        ADD_FAILURE() << "palmkey-sim did not press the combination";
        return std::nullopt;
    }
    return simulator;
}

TEST(ServiceVolumeEndToEnd, CombinationRowWithCode1RaisesTheSinkAndRequestsTheVolumeUpPopup) {
    Session session;
    session.WriteDeliveredDocument(VolumeDocument());
    ASSERT_TRUE(sound_test::SetSinkVolume({"40%"}));

    std::optional<Process> started =
        StartServiceAndPressRow0(session, "volume keys: a sound server answers");
    ASSERT_TRUE(started);
    Process& simulator = *started;

    // The step's line comes from the reader thread, the request's from the
    // main thread: in either order.
    const auto missing =
        AwaitLogLines(simulator, {"volume up: sound server: 55 %", "popup request, kind 1"});
    EXPECT_TRUE(missing.empty()) << "not logged: " << *missing.begin();
    EXPECT_EQ(sound_test::SinkVolumes(), (std::vector<std::uint32_t>{36045, 36045}));

    simulator.WriteLine("quit");
    EXPECT_EQ(simulator.WaitExit(), 0);
}

// A service that finds no sound server of its own steps the ALSA mixer: here
// ALSA's default control is the pulse plugin pointed at the test server
// itself, so the mixer is a real element whose effect shows on the sink.
TEST(ServiceVolumeEndToEnd, WithoutASoundServerTheKeyStepsTheAlsaMixer) {
    Session session;
    session.WriteDeliveredDocument(VolumeDocument());
    ASSERT_TRUE(sound_test::SetSinkVolume({"40%"}));
    const std::filesystem::path alsaConfig = session.root() / "alsa.conf";
    std::ofstream(alsaConfig) << "ctl.!default {\n\ttype pulse\n\tserver \""
                              << std::getenv("PULSE_SERVER") << "\"\n}\n";
    {
        const ScopedEnvironment alsa("ALSA_CONFIG_PATH", alsaConfig.string());
        const ScopedEnvironment noServer("PULSE_SERVER",
                                         "unix:" + (session.root() / "no-server").string());
        std::optional<Process> started = StartServiceAndPressRow0(
            session,
            "volume keys: no sound server answers; they use the ALSA mixer until one does");
        ASSERT_TRUE(started);
        Process& simulator = *started;

        const auto missing =
            AwaitLogLines(simulator, {"volume up: ALSA mixer: 55 %", "popup request, kind 1"});
        EXPECT_TRUE(missing.empty()) << "not logged: " << *missing.begin();
        simulator.WriteLine("quit");
        EXPECT_EQ(simulator.WaitExit(), 0);
    }
    EXPECT_EQ(sound_test::SinkVolumes(), (std::vector<std::uint32_t>{36045, 36045}));
}

// Without a sound server the mixer is tried on every key; beside the
// simulated device that is the sound server's ALSA control, so there is no
// mixer either. The step changes nothing, the popup is still asked for, and
// the service lives on.
TEST(ServiceVolumeWithoutSoundServer, KeyChangesNothingRequestsThePopupAndTheServiceLivesOn) {
    Session session;
    session.WriteDeliveredDocument(VolumeDocument());
    // Nothing listens there; palmkey-sim chooses ALSA's configuration.
    const ScopedEnvironment noServer("PULSE_SERVER",
                                     "unix:" + (session.root() / "no-server").string());
    const ScopedEnvironment alsa("ALSA_CONFIG_PATH", std::nullopt);

    std::optional<Process> started = StartServiceAndPressRow0(
        session, "volume keys: no sound server answers and no ALSA mixer can be read");
    ASSERT_TRUE(started);
    Process& simulator = *started;

    const auto missing = AwaitLogLines(
        simulator, {"volume up: no sound server and no ALSA mixer; nothing changed: 0 %",
                    "popup request, kind 1"});
    EXPECT_TRUE(missing.empty()) << "not logged: " << *missing.begin();

    ASSERT_TRUE(session.PostToService(2428, 0, 5));
    EXPECT_TRUE(simulator.WaitForErrorLine("popup request, kind 5"))
        << "the service no longer answers";
    simulator.WriteLine("quit");
    EXPECT_EQ(simulator.WaitExit(), 0);
}

}  // namespace
