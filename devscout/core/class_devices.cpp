#include "class_devices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

namespace zan::devscout {
namespace {

constexpr std::string_view CLASS_ROOT = "/sys/class/";
constexpr std::size_t LINK_TARGET_BYTES = 4096;

}  // namespace

std::string SyspathOfClassLink(std::string_view classFolder, std::string_view target) {
    std::filesystem::path joined(classFolder);
    joined /= target;
    std::string syspath = joined.lexically_normal().string();
    while (syspath.size() > 1 && syspath.back() == '/') {
        syspath.pop_back();
    }
    return syspath;
}

ClassFolder::ClassFolder(std::string_view subsystem)
    : path_(std::string(CLASS_ROOT).append(subsystem).append("/")) {}

bool ClassFolder::Open() {
    directory_.reset(::opendir(path_.c_str()));
    listingsSinceOpen_ = 0;
    return directory_ != nullptr;
}

bool ClassFolder::FolderRemoved() const {
    struct stat status {};
    return ::fstat(::dirfd(directory_.get()), &status) != 0 || status.st_nlink == 0;
}

std::optional<std::vector<ClassEntry>> ClassFolder::List() {
    if (!directory_ || ++listingsSinceOpen_ >= REOPEN_EVERY || FolderRemoved()) {
        if (!Open()) {
            if (errno == ENOENT) {
                return std::vector<ClassEntry>();
            }
            return std::nullopt;
        }
    } else {
        ::rewinddir(directory_.get());
    }
    std::vector<ClassEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(directory_.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            entries.push_back({entry->d_ino, std::string(name)});
        }
    }
    if (errno != 0) {
        directory_.reset();
        return std::nullopt;
    }
    return entries;
}

std::optional<std::string> ClassFolder::SyspathOf(const ClassEntry& entry) const {
    std::array<char, LINK_TARGET_BYTES> target{};
    const int folderFd = directory_ ? ::dirfd(directory_.get()) : AT_FDCWD;
    const std::string linkPath = directory_ ? entry.name : path_ + entry.name;
    const ssize_t length = ::readlinkat(folderFd, linkPath.c_str(), target.data(), target.size());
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
        if (std::optional<std::string> syspath = folder.SyspathOf(entry)) {
            syspaths.push_back(std::move(*syspath));
        }
    }
    std::sort(syspaths.begin(), syspaths.end());
    return syspaths;
}

}  // namespace zan::devscout
