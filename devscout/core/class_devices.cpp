/*
 * Lists the entries of /sys/class/<subsystem> and turns each into the syspath its link leads to.
 * ClassFolder keeps one directory descriptor: List rewinds and reads it through Read. If that read
 * fails, if the folder was removed, or after REOPEN_EVERY listings, List calls Open and reads once
 * more. SyspathOf reads an entry's link relative to that descriptor, or by full path when none is
 * open. ClassDeviceSyspaths chains List and SyspathOf on a fresh ClassFolder and sorts what
 * resolves.
 */
#include "class_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

namespace zan::devscout {
namespace {

constexpr std::string_view CLASS_ROOT = "/sys/class/";
constexpr std::size_t LINK_TARGET_BYTES = 4096;
constexpr std::size_t LISTING_BYTES = 8192;

}  // namespace

std::string SyspathOfClassLink(std::string_view classFolder, std::string_view target) {
    std::filesystem::path joined(classFolder);
    joined /= target;
    // lexically_normal resolves ".." by name without touching the file system, e.g.
    // "/sys/class/hidraw/" joined with "../../devices/x/hidraw0" gives "/sys/devices/x/hidraw0";
    // the loop then drops any trailing separator but keeps a lone "/".
    std::string syspath = joined.lexically_normal().string();
    while (syspath.size() > 1 && syspath.back() == '/') {
        syspath.pop_back();
    }
    return syspath;
}

ClassFolder::ClassFolder(std::string_view subsystem)
    : path_(std::string(CLASS_ROOT).append(subsystem).append("/")) {}

bool ClassFolder::Open() {
    folder_.Reset(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Restarts the count that List compares with REOPEN_EVERY.
    listingsSinceOpen_ = 0;
    return folder_.valid();
}

ClassFolder::ReadOutcome ClassFolder::Read(std::vector<ClassEntry>& entries) const {
    entries.clear();
    // Rewinding is what lets one descriptor be listed again; without it getdents64 would go on
    // from the previous end and report no entries.
    if (::lseek(folder_.get(), 0, SEEK_SET) != 0) {
        return ReadOutcome::Failed;
    }
    // getdents64 itself, not readdir: the C library reports a removed
    // folder's ENOENT as a plain end of the listing.
    alignas(dirent64) std::array<char, LISTING_BYTES> buffer;
    for (;;) {
        // Each call fills the buffer with whole records; entries accumulate over calls until a
        // return of 0 marks the end.
        const ssize_t length = ::getdents64(folder_.get(), buffer.data(), buffer.size());
        if (length == 0) {
            return ReadOutcome::Listed;
        }
        if (length < 0) {
            return errno == ENOENT ? ReadOutcome::FolderRemoved : ReadOutcome::Failed;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                entries.push_back({entry->d_ino, std::string(name)});
            }
            // d_reclen is the record's full length, padding included, so it steps to the next
            // record.
            offset += entry->d_reclen;
        }
    }
}

std::optional<std::vector<ClassEntry>> ClassFolder::List() {
    std::vector<ClassEntry> entries;
    // The short-circuit skips the increment when no descriptor is open; after an Open, calls 1 to
    // 59 read the kept descriptor and call 60 reaches 60 >= 60 and reopens.
    const bool reopen = !folder_ || ++listingsSinceOpen_ >= REOPEN_EVERY;
    if (!reopen) {
        switch (Read(entries)) {
            case ReadOutcome::Listed:
                return entries;
            case ReadOutcome::FolderRemoved:
            case ReadOutcome::Failed:
                break;
        }
    }
    if (!Open()) {
        // A missing folder means no such device exists yet, so the result is empty rather than a
        // failure.
        if (errno == ENOENT) {
            return std::vector<ClassEntry>();
        }
        return std::nullopt;
    }
    if (Read(entries) != ReadOutcome::Listed) {
        // Closing makes the next List take the !folder_ path and open afresh.
        folder_.Reset();
        return std::nullopt;
    }
    return entries;
}

std::optional<std::string> ClassFolder::SyspathOf(const ClassEntry& entry) const {
    std::array<char, LINK_TARGET_BYTES> target{};
    const int folderFd = folder_ ? folder_.get() : AT_FDCWD;
    // With an open descriptor the link is named relative to it, so no path is walked; otherwise
    // the full path is used.
    const std::string linkPath = folder_ ? entry.name : path_ + entry.name;
    const ssize_t length = ::readlinkat(folderFd, linkPath.c_str(), target.data(), target.size());
    // A length filling the whole buffer may be truncated, so it is not trusted; a length of 0 also
    // falls through to nullopt.
    if (length > 0 && static_cast<std::size_t>(length) < target.size()) {
        return SyspathOfClassLink(
            path_, std::string_view(target.data(), static_cast<std::size_t>(length)));
    }
    if (length < 0 && errno == EINVAL) {
        // Not a link: the entry is the device's own folder.
        return path_ + entry.name;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> ClassDeviceSyspaths(std::string_view subsystem) {
    ClassFolder folder(subsystem);
    std::optional<std::vector<ClassEntry>> entries = folder.List();
    if (!entries) {
        return std::nullopt;
    }
    std::vector<std::string> syspaths;
    for (const ClassEntry& entry : *entries) {
        // Entries gone between listing and link read resolve to nullopt and are dropped.
        if (std::optional<std::string> syspath = folder.SyspathOf(entry)) {
            syspaths.push_back(std::move(*syspath));
        }
    }
    std::sort(syspaths.begin(), syspaths.end());
    return syspaths;
}

}  // namespace zan::devscout
