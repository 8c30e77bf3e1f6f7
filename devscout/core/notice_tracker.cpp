/*
 * Tracks which devices are present and turns a source's events into arrival and removal notices.
 * Start seeds present_ from a listing. Next hands out pending_ notices first, then pulls events.
 * An Add is recorded and announced; a Remove goes through Removed, which prefers the remembered
 * identity; other actions are skipped. On an Overflow, Resynchronise fills pending_ by comparing
 * present_ with a fresh listing.
 */
#include "notice_tracker.h"

#include <algorithm>
#include <vector>

namespace zan::devscout {

void NoticeTracker::Start(DeviceEventSource& source) {
    const std::optional<std::vector<std::string>> listed = source.List();
    if (!listed) {
        // A failed listing leaves present_ as it was; later removals of those devices are then
        // named by their events.
        return;
    }
    const bool readNow = !source.RemovalShowsIdentity();
    for (const std::string& syspath : *listed) {
        // Where removals show their identity, only the syspath is kept and nothing is read now.
        present_[syspath] = readNow ? std::optional(source.IdentityOf(syspath)) : std::nullopt;
    }
}

std::optional<TrackedNotice> NoticeTracker::Next(DeviceEventSource& source) {
    while (pending_.empty()) {
        DeviceEventSource::Received received = source.Receive();
        switch (received.status) {
            case DeviceEventSource::Status::Nothing:
                return std::nullopt;
            case DeviceEventSource::Status::Overflow:
                // When the relisting fails, pending_ stays empty and the next Receive, after the
                // drain, returns Nothing.
                Resynchronise(source);
                break;
            case DeviceEventSource::Status::Event: {
                DeviceEvent& event = received.event;
                if (event.action == DeviceEvent::Action::Add) {
                    // Overwrites whatever was remembered under that syspath.
                    present_[event.syspath] = event.identity;
                    return TrackedNotice{TrackedNotice::Kind::Arrival, std::move(event.identity)};
                }
                if (event.action == DeviceEvent::Action::Remove) {
                    return Removed(event);
                }
                break;
            }
        }
    }
    TrackedNotice notice = std::move(pending_.front());
    pending_.pop_front();
    return notice;
}

TrackedNotice NoticeTracker::Removed(const DeviceEvent& event) {
    const auto known = present_.find(event.syspath);
    if (known == present_.end() || !known->second) {
        // Named from what the event shows: a device that came and went
        // unseen, or one whose removal shows its identity by itself.
        if (known != present_.end()) {
            present_.erase(known);
        }
        return {TrackedNotice::Kind::Removal, event.identity};
    }
    TrackedNotice notice{TrackedNotice::Kind::Removal, std::move(*known->second)};
    present_.erase(known);
    return notice;
}

void NoticeTracker::Resynchronise(DeviceEventSource& source) {
    // What is still queued happened before the listing below, which
    // supersedes it; read on, it would announce some changes twice.
    while (source.Receive().status != DeviceEventSource::Status::Nothing) {
    }
    const std::optional<std::vector<std::string>> listed = source.List();
    if (!listed) {
        return;
    }
    // Arrivals by syspath, announced after every removal.
    std::map<std::string, DeviceIdentity> arrivals;
    for (auto entry = present_.begin(); entry != present_.end();) {
        auto& [syspath, identity] = *entry;
        // binary_search relies on List returning sorted syspaths.
        if (!std::binary_search(listed->begin(), listed->end(), syspath)) {
            pending_.push_back({TrackedNotice::Kind::Removal,
                                identity ? std::move(*identity) : source.IdentityOf(syspath)});
            entry = present_.erase(entry);
            continue;
        }
        // An entry whose identity was never read counts as unchanged and is not compared.
        if (identity) {
            DeviceIdentity now = source.IdentityOf(syspath);
            if (now != *identity) {
                pending_.push_back({TrackedNotice::Kind::Removal, std::move(*identity)});
                // Example: present_ holds a with identity X, but a now reads as Y. That queues a
                // removal carrying X and an arrival for a carrying Y.
                arrivals.emplace(syspath, now);
                identity = std::move(now);
            }
        }
        ++entry;
    }
    // Syspaths new since the last look get their identity read here, even where removals would
    // show it.
    for (const std::string& syspath : *listed) {
        if (present_.count(syspath) == 0) {
            DeviceIdentity identity = source.IdentityOf(syspath);
            arrivals.emplace(syspath, identity);
            present_.emplace(syspath, std::move(identity));
        }
    }
    // The map yields arrivals in syspath order, all queued after every removal above.
    for (auto& [syspath, identity] : arrivals) {
        pending_.push_back({TrackedNotice::Kind::Arrival, std::move(identity)});
    }
}

}  // namespace zan::devscout
