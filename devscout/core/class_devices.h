#pragma once
// The devices of a udev subsystem that the kernel lists as a device class
// (hidraw, tty): the entries of /sys/class/<subsystem>, each a link to the
// device's folder. Reading that one folder is far cheaper than a udev
// enumeration, which walks every bus and class to match the subsystem and
// builds a device object for each entry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/unique_fd.h"

namespace zan::devscout {

// One entry of a class folder: its name (the device's sysname) and the
// link's inode number. sysfs numbers every link it makes anew, so an entry
// seen before is the same device. The name is part of it for test beds on
// disk file systems, which give a freed number to the next file made (and
// umockdev never makes a node's name again).
struct ClassEntry {
    std::uint64_t inode = 0;
    std::string name;
    friend bool operator==(const ClassEntry&, const ClassEntry&) = default;
    friend bool operator<(const ClassEntry& a, const ClassEntry& b) {
        return std::tie(a.inode, a.name) < std::tie(b.inode, b.name);
    }
};

// A class folder read again and again through one open descriptor, so that
// a listing costs a rewind and a read, no path walk. A folder made again is
// another folder, and the old descriptor would list nothing ever after: so
// it is opened anew when reading says its folder was removed (as disk file
// systems say at once), and every REOPEN_EVERY listings (sysfs never says;
// its class folder goes only with its module). One thread at a time.
class ClassFolder {
public:
    static constexpr unsigned REOPEN_EVERY = 60;

    explicit ClassFolder(std::string_view subsystem);

    // The folder's entries in folder order; empty when the folder does not
    // exist (no such device was ever made); nullopt when it cannot be read.
    std::optional<std::vector<ClassEntry>> List();
    // The syspath an entry's link leads to; nullopt when the entry has gone.
    std::optional<std::string> SyspathOf(const ClassEntry& entry) const;

private:
    enum class ReadOutcome { Listed, FolderRemoved, Failed };

    bool Open();
    ReadOutcome Read(std::vector<ClassEntry>& entries) const;

    std::string path_;
    UniqueFd folder_;
    unsigned listingsSinceOpen_ = 0;
};

// The syspaths of the class's devices, sorted; as ClassFolder::List.
std::optional<std::vector<std::string>> ClassDeviceSyspaths(std::string_view subsystem);

// The syspath a class entry's link leads to: the link's target taken from
// the class folder, with "." and ".." resolved by name. Pure.
std::string SyspathOfClassLink(std::string_view classFolder, std::string_view target);

}  // namespace zan::devscout
