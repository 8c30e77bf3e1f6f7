/*
 * Implements Files for Linux: bounded whole-file reads, a check of whether a name exists,
 * folder-chain creation, and the program folder, home folder, config home, user id and messages
 * language. File access opens the parent folder with OpenFolder, then works on the last name with
 * openat or fstatat. Failures of either step map to Absent or Unreadable through
 * StatusOfFailedOpen. SystemFiles hands out one shared instance.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "folder_walk.h"
#include "platform/files.h"

namespace zan {

namespace {

using files_detail::MissingFolders;
using files_detail::OpenFolder;

std::string Environment(const char* name) {
    // secure_getenv returns null in set-user-id or set-group-id processes, so such processes see
    // these variables as unset.
    const char* value = ::secure_getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

ReadStatus StatusOfFailedOpen(int error) {
    // ENOTDIR: a file where a folder of the path should be; nothing can
    // have the name, as with a missing folder.
    return error == ENOENT || error == ENOTDIR ? ReadStatus::Absent : ReadStatus::Unreadable;
}

// The size seen before the read is only a hint: the file may grow while it
// is read, and that must not grow the buffer past the limit either.
FileRead ReadUpTo(int fd, std::size_t maxBytes) {
    FileRead result{ReadStatus::Read, {}};
    std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return {ReadStatus::Unreadable, {}};
        }
        if (count == 0) {
            return result;
        }
        // The check comes before the append, so content never exceeds maxBytes. With maxBytes
        // 20000, a first read of 16384 is kept, and a second of 16384 gives 32768 > 20000, so the
        // result is TooLarge with nothing kept.
        if (result.content.size() + static_cast<std::size_t>(count) > maxBytes) {
            return {ReadStatus::TooLarge, {}};
        }
        result.content.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

}  // namespace

FileRead LinuxFiles::ReadWholeFile(const std::filesystem::path& file, std::size_t maxBytes) {
    // A path such as "dir/" or "/" has no filename, so no file can be named by it.
    if (!file.has_filename()) {
        return {ReadStatus::Absent, {}};
    }
    const UniqueFd folder = OpenFolder(file.parent_path(), MissingFolders::Fail);
    if (!folder.valid()) {
        return {StatusOfFailedOpen(errno), {}};
    }
    // O_NONBLOCK and the type check: a FIFO or device put in the file's
    // place must not hang the program that reads it.
    const UniqueFd fd(
        ::openat(folder.get(), file.filename().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        return {StatusOfFailedOpen(errno), {}};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return {ReadStatus::Unreadable, {}};
    }
    if (!S_ISREG(info.st_mode)) {
        return {ReadStatus::NotRegular, {}};
    }
    // An early refusal by the stated size; ReadUpTo still enforces the limit for growth during the
    // read.
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        return {ReadStatus::TooLarge, {}};
    }
    return ReadUpTo(fd.get(), maxBytes);
}

EntryState LinuxFiles::EntryAt(const std::filesystem::path& path) {
    if (!path.has_filename()) {
        return EntryState::Unknown;
    }
    const UniqueFd folder = OpenFolder(path.parent_path(), MissingFolders::Fail);
    if (!folder.valid()) {
        // Unlike ReadWholeFile, ENOTDIR here gives Unknown.
        return errno == ENOENT ? EntryState::Absent : EntryState::Unknown;
    }
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes a dangling symbolic link count as Present.
    if (::fstatat(folder.get(), path.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return EntryState::Present;
    }
    return errno == ENOENT ? EntryState::Absent : EntryState::Unknown;
}

bool LinuxFiles::MakeFolderChain(const std::filesystem::path& folder) {
    return OpenFolder(folder, MissingFolders::Create).valid();
}

std::filesystem::path LinuxFiles::ProgramFolder() {
    std::vector<char> buffer(1024);
    for (;;) {
        // readlink truncates without telling and adds no NUL. A length equal to the buffer size
        // may be cut short, so the buffer doubles (1024, 2048, …) until the length is smaller.
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            // For example without /proc, the result is an empty path.
            return {};
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::filesystem::path(
                       std::string(buffer.data(), static_cast<std::size_t>(length)))
                .parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path LinuxFiles::HomeFolder() {
    std::string home = Environment("HOME");
    if (!home.empty()) {
        return home;
    }
    // Services started without a login environment may lack HOME.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return {};
}

std::filesystem::path LinuxFiles::XdgConfigHome() {
    return Environment("XDG_CONFIG_HOME");
}

std::uint32_t LinuxFiles::EffectiveUserId() {
    return ::geteuid();
}

std::string LinuxFiles::MessagesLanguage() {
    // LC_ALL overrides LC_MESSAGES, which overrides LANG, as in POSIX locale precedence; empty
    // values are skipped.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = Environment(name);
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

Files& SystemFiles() {
    // A function-local static is built once, on the first call, and that is thread-safe since
    // C++11.
    static LinuxFiles files;
    return files;
}

}  // namespace zan
