// The device connection with fake devices: at most one device object and
// one reader, the device closed only after its reader left, prompt wake-up,
// and the notices that count.

#include "device_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "fake_device.h"

namespace {

using namespace std::chrono_literals;

// PALMKEY_NAME and SUCCESSOR_NAME differ only in the hidraw node field. OTHER_NAME differs in the
// VID/PID field, so it does not name this device at all.
const std::wstring PALMKEY_NAME =
    L"\\\\?\\HID#VID_1314&PID_1070#hidraw0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::wstring SUCCESSOR_NAME =
    L"\\\\?\\HID#VID_1314&PID_1070#hidraw1#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::wstring OTHER_NAME =
    L"\\\\?\\HID#VID_046D&PID_C52B#hidraw1#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// connection_ is declared last, so it is built after every field its callbacks touch and destroyed
// first, which ends its reader before log_ and sink_ go away.
class DeviceConnectionTest : public ::testing::Test {
protected:
    // The reader pause defaults to READER_PAUSE_MS; PausingReaderTest passes one hour instead.
    explicit DeviceConnectionTest(
        std::chrono::milliseconds readerPause = std::chrono::milliseconds(READER_PAUSE_MS))
        : connection_(sink_, {.findDevicePath =
                                  [this](std::wstring& path) {
                                      // The tests switch or remove the device by changing
                                      // devicePath_ and devicePresent_ between calls.
                                      path = devicePath_;
                                      return devicePresent_;
                                  },
                              .makeDevice = [this] { return std::make_unique<FakeDevice>(log_); },
                              .armPollTimer = [this] { ++pollArmed_; },
                              .killPollTimer = [this] { ++pollKilled_; },
                              .reloadConfig = [this] { ++reloads_; },
                              .readerPause = readerPause}) {}

    // Builds a notice record of device-interface type unless another type is given, and delivers
    // it as the system's device-change notice would.
    void Notice(std::uint32_t event, const std::wstring& name,
                std::uint32_t type = DBT_DEVTYP_DEVICEINTERFACE) {
        DevBroadcastDeviceInterface record;
        record.deviceType = type;
        record.name = name;
        connection_.OnDeviceChange(event, &record);
    }

    // Waits on the log's condition variable for a read to be in progress, for at most 10 s. It
    // returns false on a timeout, which the callers turn into a fatal assertion.
    bool WaitUntilReading() {
        std::unique_lock lock(log_.mutex);
        return log_.changed.wait_for(lock, 10s, [&] { return log_.readsInProgress > 0; });
    }

    DeviceLog log_;
    RecordingSink sink_;
    bool devicePresent_ = true;
    std::wstring devicePath_ = L"/dev/hidraw0";
    int pollArmed_ = 0;
    int pollKilled_ = 0;
    int reloads_ = 0;
    DeviceConnection connection_;
};

TEST_F(DeviceConnectionTest, PollOpensThePresentDeviceAndStartsOneReader) {
    connection_.Poll();
    EXPECT_TRUE(connection_.HasDevice());
    EXPECT_TRUE(connection_.ReaderRunning());
    // The poll timer is killed exactly once, when the device opened.
    EXPECT_EQ(pollKilled_, 1);
    ASSERT_TRUE(WaitUntilReading());
}

TEST_F(DeviceConnectionTest, PollWithoutDeviceDoesNothing) {
    devicePresent_ = false;
    connection_.Poll();
    EXPECT_FALSE(connection_.HasDevice());
    EXPECT_EQ(log_.made, 0);
    // Nothing was made and the timer was left running for the next tick.
    EXPECT_EQ(pollKilled_, 0);
}

TEST_F(DeviceConnectionTest, FailedOpenReleasesTheObjectAndKeepsPolling) {
    log_.openSucceeds = false;
    connection_.Poll();
    EXPECT_FALSE(connection_.HasDevice());
    EXPECT_FALSE(connection_.ReaderRunning());
    // live 0 shows that the object made for the failed open was destroyed, not kept.
    EXPECT_EQ(log_.live, 0);
    EXPECT_EQ(pollKilled_, 0);
}

TEST_F(DeviceConnectionTest, ArrivalOpensTheDeviceAtOnceAndKeepsThePollTimerForAFailedOpen) {
    devicePresent_ = false;
    connection_.Poll();
    ASSERT_FALSE(connection_.HasDevice());

    devicePresent_ = true;
    log_.openSucceeds = false;
    Notice(DBT_DEVICEARRIVAL, PALMKEY_NAME);
    EXPECT_FALSE(connection_.HasDevice()) << "a node that cannot be opened yet";
    EXPECT_EQ(pollArmed_, 1);
    EXPECT_EQ(pollKilled_, 0) << "the timer tries again";

    log_.openSucceeds = true;
    Notice(DBT_DEVICEARRIVAL, PALMKEY_NAME);
    EXPECT_TRUE(connection_.HasDevice()) << "opened by the notice, no tick needed";
    EXPECT_TRUE(connection_.ReaderRunning());
    // Every arrival notice reloads the configuration and arms the poll timer: two notices give 2
    // and 2. Only the second one opened the device, which killed the timer once.
    EXPECT_EQ(reloads_, 2);
    EXPECT_EQ(pollArmed_, 2);
    EXPECT_EQ(pollKilled_, 1) << "armed, then stopped by the poll that opened the device";
    ASSERT_TRUE(WaitUntilReading());
}

TEST_F(DeviceConnectionTest, TwoArrivalNoticesEndWithOneDeviceAndOneReader) {
    connection_.Poll();
    ASSERT_TRUE(WaitUntilReading());
    Notice(DBT_DEVICEARRIVAL, PALMKEY_NAME);
    Notice(DBT_DEVICEARRIVAL, PALMKEY_NAME);
    EXPECT_EQ(reloads_, 2);
    EXPECT_EQ(pollArmed_, 2);
    connection_.Poll();  // a tick that was due before the kill took effect
    ASSERT_TRUE(WaitUntilReading());

    std::lock_guard lock(log_.mutex);
    // One poll plus two arrivals gives 3 objects made. The extra Poll made none, since a device
    // was already open. live 1 shows each replaced object was destroyed, and closedWhileReading 0
    // shows that none was closed during its reader's read.
    EXPECT_EQ(log_.made, 3) << "each arrival reopened the device at once";
    EXPECT_EQ(log_.live, 1);
    EXPECT_EQ(log_.closedWhileReading, 0);
    EXPECT_EQ(log_.readsInProgress, 1);
}

TEST_F(DeviceConnectionTest, RemovalWakesTheReaderAndClosesTheDeviceAfterIt) {
    connection_.Poll();
    ASSERT_TRUE(WaitUntilReading());
    Notice(DBT_DEVICEREMOVECOMPLETE, PALMKEY_NAME);

    EXPECT_FALSE(connection_.HasDevice());
    EXPECT_FALSE(connection_.ReaderRunning());
    EXPECT_EQ(pollArmed_, 0) << "a removal does not poll again";
    std::lock_guard lock(log_.mutex);
    EXPECT_EQ(log_.live, 0);
    // wokenReads 1 means the removal interrupted the blocked read instead of waiting for a report
    // that would never come.
    EXPECT_EQ(log_.wokenReads, 1) << "the blocked read was woken, not waited out";
    EXPECT_EQ(log_.closedWhileReading, 0);
}

// udev finished the replaced node's removal after its successor's arrival,
// and the successor was opened in between.
TEST_F(DeviceConnectionTest, LateRemovalOfAReplacedNodeLeavesTheSuccessorOpen) {
    connection_.Poll();
    ASSERT_TRUE(WaitUntilReading());
    // Switching the path before the arrival means the arrival reopens the device on hidraw1.
    devicePath_ = L"/dev/hidraw1";
    Notice(DBT_DEVICEARRIVAL, SUCCESSOR_NAME);
    connection_.Poll();
    ASSERT_TRUE(WaitUntilReading());

    // The removal names hidraw0, which no longer matches the open node's field, so the successor
    // stays open and the timer is not armed again.
    Notice(DBT_DEVICEREMOVECOMPLETE, PALMKEY_NAME);
    EXPECT_TRUE(connection_.HasDevice());
    EXPECT_TRUE(connection_.ReaderRunning());
    EXPECT_EQ(pollArmed_, 1) << "only the arrival armed the poll";

    // A removal naming the open node does release it.
    Notice(DBT_DEVICEREMOVECOMPLETE, SUCCESSOR_NAME);
    EXPECT_FALSE(connection_.HasDevice());
    EXPECT_EQ(pollArmed_, 1);
}

// Names without a node field leave no way to tell nodes apart: the removal
// is taken as the open node's.
TEST_F(DeviceConnectionTest, RemovalWithoutANodeFieldReleasesTheOpenDevice) {
    // No node field, an empty one after the last '#', and an empty one between two '#' signs.
    const std::wstring names[] = {
        L"\\\\?\\HID#VID_1314&PID_1070",
        L"\\\\?\\HID#VID_1314&PID_1070#",
        L"\\\\?\\HID#VID_1314&PID_1070##{4d1e55b2-f16f-11cf-88cb-001111000030}",
    };
    for (const std::wstring& name : names) {
        // Each pass reopens the device, since the previous removal released it.
        connection_.Poll();
        ASSERT_TRUE(WaitUntilReading());
        Notice(DBT_DEVICEREMOVECOMPLETE, name);
        EXPECT_FALSE(connection_.HasDevice());
    }
}

TEST_F(DeviceConnectionTest, RemovalWithoutDeviceChangesNothing) {
    // With nothing open, a removal makes no device, arms no timer and starts no reader.
    Notice(DBT_DEVICEREMOVECOMPLETE, PALMKEY_NAME);
    EXPECT_FALSE(connection_.ReaderRunning());
    EXPECT_EQ(pollArmed_, 0);
    EXPECT_EQ(log_.made, 0);
}

TEST_F(DeviceConnectionTest, NoticesThatAreNotThePalmkeysChangeNothing) {
    struct Case {
        std::uint32_t event;
        std::wstring name;
        std::uint32_t type;
    };
    // A different VID/PID, a type that is not a device interface, an event code that is neither
    // arrival nor removal, and a name too short to carry a node field.
    const std::vector<Case> cases = {
        {DBT_DEVICEARRIVAL, OTHER_NAME, DBT_DEVTYP_DEVICEINTERFACE},
        {DBT_DEVICEARRIVAL, PALMKEY_NAME, 2},  // a volume notice
        {0x0007, PALMKEY_NAME, DBT_DEVTYP_DEVICEINTERFACE},
        {DBT_DEVICEREMOVECOMPLETE, L"\\\\?\\HID#VID_1314", DBT_DEVTYP_DEVICEINTERFACE},
    };
    connection_.Poll();
    ASSERT_TRUE(WaitUntilReading());
    for (const auto& notice : cases) {
        Notice(notice.event, notice.name, notice.type);
    }
    // A notice without a record is ignored like the others.
    connection_.OnDeviceChange(DBT_DEVICEARRIVAL, nullptr);
    EXPECT_EQ(reloads_, 0);
    EXPECT_EQ(pollArmed_, 0);
    EXPECT_TRUE(connection_.HasDevice());
    EXPECT_TRUE(connection_.ReaderRunning());
}

TEST_F(DeviceConnectionTest, ReaderHandsOnEachReportInAClearedBuffer) {
    {
        std::lock_guard lock(log_.mutex);
        // The first report fills all 64 bytes with 0xEE, and the second is only 3 bytes long.
        log_.reports.push_back(std::vector<std::uint8_t>(64, 0xEE));
        log_.reports.push_back({0x00, 0x03, 0x1A});
    }
    connection_.Poll();
    ASSERT_TRUE(sink_.WaitFor(2));
    // Releasing the device ends the reader before the sink's fields are read without its lock.
    connection_.ReleaseDevice();

    EXPECT_EQ(sink_.counts_, (std::vector<std::uint32_t>{64, 3}));
    std::vector<std::uint8_t> second(64, 0);
    second[1] = 0x03;
    second[2] = 0x1A;
    // Expected second buffer: 64 zeros with bytes 1 and 2 set to 0x03 and 0x1A. Any 0xEE left in
    // bytes 3 to 63 would show that the buffer was not cleared before the read.
    EXPECT_EQ(sink_.reports_[1], second) << "stale bytes of the first report must not remain";
}

// A pause nobody would wait out: a stop or a device switch must cut it short
// (a pause that ignored them would hang the test until CTest ends it).
class PausingReaderTest : public DeviceConnectionTest {
protected:
    // A one-hour pause, so any test that finishes must have cut the pause short.
    PausingReaderTest() : DeviceConnectionTest(std::chrono::hours(1)) {}

    // Hands the reader two reports at once and returns once it has handed on
    // the first: the second came within the pause and is held.
    void SecondReportWithinThePause() {
        {
            std::lock_guard lock(log_.mutex);
            log_.reports.push_back({0x00, 0x03, 0x1A});
            log_.reports.push_back({0x00, 0x04, 0x1A});
        }
        connection_.Poll();
        ASSERT_TRUE(sink_.WaitFor(1));
        std::unique_lock lock(log_.mutex);
        // An empty queue with no read in progress means the reader took the second report and is
        // holding it in the pause.
        ASSERT_TRUE(log_.changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return log_.reports.empty() && log_.readsInProgress == 0;
        })) << "the reader took the second report";
    }

    std::size_t ReportsHandedOn() {
        // The reader thread may push into the sink at any time, so the count is read under the
        // sink's lock.
        std::lock_guard lock(sink_.mutex_);
        return sink_.reports_.size();
    }
};

TEST_F(PausingReaderTest, AReportWithinThePauseIsHeldAndAStopEndsThePauseAtOnce) {
    SecondReportWithinThePause();
    // Within 200 ms the held report does not reach the sink, because the pause still runs.
    EXPECT_FALSE(sink_.WaitFor(2, std::chrono::milliseconds(200))) << "held until the pause ends";
    connection_.ReleaseDevice();
    EXPECT_FALSE(connection_.HasDevice());
    EXPECT_EQ(ReportsHandedOn(), 1U) << "the held report goes with the device";
    std::lock_guard lock(log_.mutex);
    EXPECT_EQ(log_.live, 0);
}

TEST_F(PausingReaderTest, ArrivalOfTheNextNodeEndsThePauseAndReadsTheNewDevice) {
    SecondReportWithinThePause();
    devicePath_ = L"/dev/hidraw1";
    Notice(DBT_DEVICEARRIVAL, SUCCESSOR_NAME);
    EXPECT_TRUE(connection_.ReaderRunning());
    ASSERT_TRUE(WaitUntilReading());
    EXPECT_EQ(ReportsHandedOn(), 1U);
    std::lock_guard lock(log_.mutex);
    // The arrival made a second object and destroyed the first (live 1). The held report was
    // dropped with the old device, so one report was handed on.
    EXPECT_EQ(log_.made, 2);
    EXPECT_EQ(log_.live, 1);
    EXPECT_EQ(log_.closedWhileReading, 0);
}

}  // namespace
