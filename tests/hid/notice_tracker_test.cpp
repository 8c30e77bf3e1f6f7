// Device notices from a registration's events, on a fake event source: the
// identities kept for removals, identities read only when needed, and the
// resynchronisation after lost events.
#include "notice_tracker.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_device_events.h"

namespace {

using namespace zan::devscout;
using Kind = TrackedNotice::Kind;

DeviceIdentity Hid(const std::string& sysname, std::uint32_t productId = 0x1070) {
    return {DeviceIdentity::Bus::Hid, 0x1314, productId, "hidraw", sysname};
}

std::string Syspath(const std::string& sysname) {
    return "/sys/devices/usb/hidraw/" + sysname;
}

DeviceEvent Event(DeviceEvent::Action action, const DeviceIdentity& identity) {
    return {action, Syspath(identity.sysname), identity};
}

// What a removal event still shows once the device's parents are gone.
DeviceEvent BareRemoval(const std::string& sysname) {
    return {DeviceEvent::Action::Remove,
            Syspath(sysname),
            {DeviceIdentity::Bus::None, 0, 0, "hidraw", sysname}};
}

FakeDeviceEvents::Devices Present(const std::vector<DeviceIdentity>& devices) {
    FakeDeviceEvents::Devices present;
    for (const auto& identity : devices) {
        present[Syspath(identity.sysname)] = identity;
    }
    return present;
}

std::vector<TrackedNotice> Drain(NoticeTracker& tracker, FakeDeviceEvents& events) {
    std::vector<TrackedNotice> notices;
    while (auto notice = tracker.Next(events)) {
        notices.push_back(*notice);
    }
    return notices;
}

TEST(NoticeTracker, RemovalsCarryTheIdentityTheDeviceHadWhilePresent) {
    FakeDeviceEvents events;
    events.SetPresent(Present({Hid("hidraw0")}));
    NoticeTracker tracker;
    tracker.Start(events);
    events.Queue(Event(DeviceEvent::Action::Add, Hid("hidraw1")));
    events.Queue({DeviceEvent::Action::Other, Syspath("hidraw1"), Hid("hidraw1")});
    events.Queue(BareRemoval("hidraw1"));
    events.Queue(BareRemoval("hidraw0"));
    events.Queue(BareRemoval("hidraw7"));

    EXPECT_EQ(Drain(tracker, events), (std::vector<TrackedNotice>{
                                          {Kind::Arrival, Hid("hidraw1")},
                                          {Kind::Removal, Hid("hidraw1")},
                                          {Kind::Removal, Hid("hidraw0")},
                                          {Kind::Removal, BareRemoval("hidraw7").identity},
                                      }));
}

TEST(NoticeTracker, AnOverflowAnnouncesEveryDifferenceAsIfTheLostEventsHadCome) {
    FakeDeviceEvents events;
    events.SetPresent(Present({Hid("hidraw0"), Hid("hidraw1"), Hid("hidraw2")}));
    NoticeTracker tracker;
    tracker.Start(events);
    // Lost: hidraw1 went, hidraw3 came, hidraw2 was re-plugged as another
    // device. What is still queued behind the loss is older than the listing.
    events.QueueOverflow();
    events.Queue(Event(DeviceEvent::Action::Add, Hid("hidraw3")));
    events.SetPresent(Present({Hid("hidraw0"), Hid("hidraw2", 0x9999), Hid("hidraw3")}));

    EXPECT_EQ(Drain(tracker, events), (std::vector<TrackedNotice>{
                                          {Kind::Removal, Hid("hidraw1")},
                                          {Kind::Removal, Hid("hidraw2")},
                                          {Kind::Arrival, Hid("hidraw2", 0x9999)},
                                          {Kind::Arrival, Hid("hidraw3")},
                                      }));
    EXPECT_EQ(events.Waiting(), 0U);

    // The listing is remembered: a later removal carries its identity.
    events.Queue(BareRemoval("hidraw3"));
    EXPECT_EQ(Drain(tracker, events),
              (std::vector<TrackedNotice>{{Kind::Removal, Hid("hidraw3")}}));
}

TEST(NoticeTracker, AnOverflowWithoutAListingKeepsWhatWasKnown) {
    FakeDeviceEvents events;
    events.SetPresent(Present({Hid("hidraw0")}));
    NoticeTracker tracker;
    tracker.Start(events);
    events.QueueOverflow();
    events.SetPresent(std::nullopt);
    EXPECT_TRUE(Drain(tracker, events).empty());

    events.Queue(BareRemoval("hidraw0"));
    EXPECT_EQ(Drain(tracker, events),
              (std::vector<TrackedNotice>{{Kind::Removal, Hid("hidraw0")}}));
}

// A class whose removals show their ids (a USB tty's are in its node's
// properties): nothing is read at registration, and such a device's
// removal is named by its event.
DeviceIdentity Tty(const std::string& sysname, bool onUsb) {
    if (!onUsb) {
        return {DeviceIdentity::Bus::None, 0, 0, "tty", sysname};
    }
    return {DeviceIdentity::Bus::Usb, 0x0403, 0x6001, "tty", sysname};
}

std::string TtySyspath(const std::string& sysname) {
    return "/sys/devices/usb/tty/" + sysname;
}

TEST(NoticeTracker, IdentitiesThatRemovalsShowAreNotReadAtRegistration) {
    FakeDeviceEvents events("tty", true);
    FakeDeviceEvents::Devices present;
    for (int index = 0; index < 64; ++index) {
        const std::string sysname = "tty" + std::to_string(index);
        present[TtySyspath(sysname)] = Tty(sysname, false);
    }
    present[TtySyspath("ttyUSB0")] = Tty("ttyUSB0", true);
    events.SetPresent(present);
    NoticeTracker tracker;
    tracker.Start(events);
    EXPECT_EQ(events.IdentitiesRead(), 0);

    events.Queue({DeviceEvent::Action::Remove, TtySyspath("ttyUSB0"), Tty("ttyUSB0", true)});
    EXPECT_EQ(Drain(tracker, events),
              (std::vector<TrackedNotice>{{Kind::Removal, Tty("ttyUSB0", true)}}));
    EXPECT_EQ(events.IdentitiesRead(), 0);
}

TEST(NoticeTracker, HidrawIdentitiesAreReadAtRegistration) {
    FakeDeviceEvents events;
    events.SetPresent(Present({Hid("hidraw0"), Hid("hidraw1")}));
    NoticeTracker tracker;
    tracker.Start(events);
    EXPECT_EQ(events.IdentitiesRead(), 2);
}

// After an overflow, a device remembered by its syspath alone that has gone
// is named by what is left of it; one still there counts as unchanged.
TEST(NoticeTracker, AnOverflowNamesAnUnreadDeviceThatWentBySubsystemAndSysname) {
    FakeDeviceEvents events("tty", true);
    events.SetPresent(FakeDeviceEvents::Devices{{TtySyspath("ttyS0"), Tty("ttyS0", false)},
                                                {TtySyspath("ttyUSB0"), Tty("ttyUSB0", true)}});
    NoticeTracker tracker;
    tracker.Start(events);
    events.QueueOverflow();
    events.SetPresent(FakeDeviceEvents::Devices{{TtySyspath("ttyS0"), Tty("ttyS0", false)},
                                                {TtySyspath("ttyUSB1"), Tty("ttyUSB1", true)}});

    EXPECT_EQ(Drain(tracker, events), (std::vector<TrackedNotice>{
                                          {Kind::Removal, Tty("ttyUSB0", false)},
                                          {Kind::Arrival, Tty("ttyUSB1", true)},
                                      }));
}

}  // namespace
