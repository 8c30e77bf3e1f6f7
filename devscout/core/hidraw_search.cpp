/*
 * Finds a hidraw node by HID vendor and product ids, remembering what udev says about each class
 * entry. Search lists the hidraw class folder and looks each entry up in known_; only unknown
 * entries go to Learn. Learn resolves the syspath, asks udev for the device, reads the ids from
 * its hid parent and stores syspath, ids and devnode. Find wraps Search so that running out of
 * memory becomes Failed instead of an exception.
 */
#include "hidraw_search.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

namespace zan::devscout {
namespace {

std::optional<HidIds> IdsOfHidraw(udev_device* hidraw) {
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (hid == nullptr) {
        return std::nullopt;
    }
    const char* hidId = udev_device_get_property_value(hid, "HID_ID");
    // No hid parent or no HID_ID property gives nullopt, so Learn skips the node.
    return hidId != nullptr ? ParseHidId(hidId) : std::nullopt;
}

}  // namespace

const HidrawSearch::KnownNode* HidrawSearch::Learn(const ClassEntry& entry) {
    // A device may leave between the listing and this look-up, and a node
    // whose parents are not all there yet is asked about again next time.
    std::optional<std::string> syspath = folder_.SyspathOf(entry);
    if (!syspath) {
        return nullptr;
    }
    // The udev device is released when Learn returns, so the devnode is copied into the stored
    // KnownNode before that.
    const UdevDevice hidraw(udev_device_new_from_syspath(context_.get(), syspath->c_str()));
    if (!hidraw) {
        return nullptr;
    }
    const std::optional<HidIds> ids = IdsOfHidraw(hidraw.get());
    const char* devnode = udev_device_get_devnode(hidraw.get());
    if (!ids || devnode == nullptr) {
        return nullptr;
    }
    // std::map nodes keep their address until erased, so the returned pointer stays usable for the
    // rest of Search.
    return &known_.insert_or_assign(entry, KnownNode{std::move(*syspath), *ids, devnode})
                .first->second;
}

HidrawSearchResult HidrawSearch::Search(std::uint32_t vendorId, std::uint32_t productId) {
    // The context is made on first use; if that fails, context_ stays empty and the next call
    // tries again.
    if (!context_) {
        context_.reset(udev_new());
        if (!context_) {
            return {HidrawSearchResult::Status::Failed, {}};
        }
    }
    const std::optional<std::vector<ClassEntry>> entries = folder_.List();
    if (!entries) {
        return {HidrawSearchResult::Status::Failed, {}};
    }
    const KnownNode* first = nullptr;
    for (const ClassEntry& entry : *entries) {
        const auto known = known_.find(entry);
        // A null node is not stored, so an entry Learn could not resolve is asked about again next
        // search.
        const KnownNode* node = known != known_.end() ? &known->second : Learn(entry);
        if (node != nullptr && IdsMatch(node->ids, vendorId, productId) &&
            (first == nullptr || node->syspath < first->syspath)) {
            first = node;
        }
    }
    HidrawSearchResult result{HidrawSearchResult::Status::NotFound, {}};
    if (first != nullptr) {
        result = {HidrawSearchResult::Status::Found, first->devnode};
    }
    // Runs after result has copied the devnode; it keeps only entries equal, by inode and name, to
    // one listed now.
    std::erase_if(known_, [&entries](const auto& known) {
        return std::find(entries->begin(), entries->end(), known.first) == entries->end();
    });
    return result;
}

HidrawSearchResult HidrawSearch::Find(std::uint32_t vendorId, std::uint32_t productId) {
    try {
        return Search(vendorId, productId);
    } catch (const std::bad_alloc&) {
        return {HidrawSearchResult::Status::Failed, {}};
    }
}

HidrawSearchResult FindHidrawNode(std::uint32_t vendorId, std::uint32_t productId) {
    // A fresh object opens its own udev context and class folder, so nothing is saved across
    // calls.
    HidrawSearch search;
    return search.Find(vendorId, productId);
}

}  // namespace zan::devscout
