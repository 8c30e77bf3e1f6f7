#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "folder_walk.h"
#include "platform/files.h"

namespace zan {

namespace {

using files_detail::MissingFolders;
using files_detail::OpenFolder;

// The kernel's own limit on links followed while resolving one name.
constexpr int MAX_LINK_HOPS = 40;
constexpr std::size_t MAX_TEMPORARY_STEM = 200;
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;
constexpr const char* PROC_FD_FOLDER = "/proc/self/fd";

std::optional<std::string> ReadLinkAt(int folder, const std::string& name) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The path of the file a chain of symbolic links ends in (the path itself
// when it is no link). A dangling link resolves to the missing file, which
// the replace then creates.
std::optional<std::filesystem::path> FollowLinks(std::filesystem::path path) {
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        const UniqueFd folder = OpenFolder(path.parent_path(), MissingFolders::Fail);
        if (!folder.valid()) {
            return std::nullopt;
        }
        const auto target = ReadLinkAt(folder.get(), path.filename().native());
        if (!target) {
            // EINVAL: not a link; ENOENT: nothing there yet. Either way this is the file.
            return (errno == EINVAL || errno == ENOENT) ? std::optional(path) : std::nullopt;
        }
        const std::filesystem::path next(*target);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::nullopt;
}

bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string TemporaryStem(const std::string& targetName) {
    return "." + targetName.substr(0, MAX_TEMPORARY_STEM) + ".tmp-";
}

std::string NextTemporaryName(const std::string& stem) {
    static std::atomic<unsigned> counter{0};
    return stem + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The writer's process id in a name made by NextTemporaryName.
std::optional<pid_t> WriterOf(std::string_view name, std::string_view stem) {
    if (!name.starts_with(stem)) {
        return std::nullopt;
    }
    name.remove_prefix(stem.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') {
        return std::nullopt;
    }
    return pid;
}

bool ProcessGone(pid_t pid) {
    // EPERM: it exists, as another user's process.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A writer killed between creating its temporary file and the rename leaves
// the file behind; without this, each such crash would keep a copy of the
// document for good. The folder is listed through /proc, since it is known
// by its descriptor only (its path may be too long for any system call).
void RemoveTemporariesOfDeadWriters(int folder, const std::string& stem) {
    const std::string listing = std::string(PROC_FD_FOLDER) + "/" + std::to_string(folder);
    std::vector<std::string> stale;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(listing, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const auto writer = WriterOf(name, stem);
        if (writer && ProcessGone(*writer)) {
            stale.push_back(name);
        }
    }
    for (const std::string& name : stale) {
        (void)::unlinkat(folder, name.c_str(), 0);
    }
}

// A file of our own in the target's folder. Unnamed where the file system
// allows it, so that a crash before the rename leaves nothing; otherwise a
// new name, O_EXCL, so no other file and no other writer's temporary file
// is ever reused.
struct Temporary {
    UniqueFd fd;
    std::string name;  // empty while it is unnamed
};

Temporary CreateTemporary(int folder, const std::string& stem) {
    Temporary temporary;
    // An unnamed file is named later through /proc; without /proc (a bare
    // chroot) it could never be, so it is not made.
    if (::access(PROC_FD_FOLDER, X_OK) == 0) {
        temporary.fd.Reset(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (temporary.fd.valid() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
            return temporary;
        }
    }
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary.name = NextTemporaryName(stem);
        temporary.fd.Reset(::openat(folder, temporary.name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (temporary.fd.valid() || errno != EEXIST) {
            return temporary;
        }
    }
    return {};
}

// Gives an unnamed temporary file a name, so that it can be renamed over the
// target. Through /proc: linking a descriptor directly needs a capability
// ordinary users lack.
bool NameTemporary(int folder, Temporary& temporary, const std::string& stem) {
    if (!temporary.name.empty()) {
        return true;
    }
    const std::string self = std::string(PROC_FD_FOLDER) + "/" + std::to_string(temporary.fd.get());
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        std::string name = NextTemporaryName(stem);
        if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary.name = std::move(name);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// The new file takes the old one's owner and mode. The owner only where the
// caller may give it; chown before chmod, because chown clears set-id bits.
bool CopyOwnerAndMode(int fd, const struct stat& old) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        // An ordinary user cannot give a file away; the mode still matters.
        (void)::fchown(fd, old.st_uid, old.st_gid);
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

void FlushFolder(int folder) {
    // The rename is only durable once the folder itself reaches the disk.
    // Without a readable folder it still happened; nothing to undo.
    const UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.valid()) {
        (void)::fsync(readable.get());
    }
}

// Whether the existing target may be replaced at all: a regular file the
// caller may write. The rename alone would replace a device node or a
// write-protected file without asking.
bool MayReplace(int folder, const std::string& name, const struct stat& old) {
    return S_ISREG(old.st_mode) && ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0;
}

bool ReplaceIn(int folder, const std::string& name, std::string_view content) {
    struct stat old {};
    const bool targetExists = ::fstatat(folder, name.c_str(), &old, 0) == 0;
    if (!targetExists && errno != ENOENT) {
        return false;
    }
    if (targetExists && !MayReplace(folder, name, old)) {
        return false;
    }
    const std::string stem = TemporaryStem(name);
    RemoveTemporariesOfDeadWriters(folder, stem);
    Temporary temporary = CreateTemporary(folder, stem);
    if (!temporary.fd.valid()) {
        return false;
    }
    const bool written = WriteAll(temporary.fd.get(), content) &&
                         (!targetExists || CopyOwnerAndMode(temporary.fd.get(), old)) &&
                         ::fsync(temporary.fd.get()) == 0 && NameTemporary(folder, temporary, stem);
    temporary.fd.Reset();
    if (!written || ::renameat(folder, temporary.name.c_str(), folder, name.c_str()) != 0) {
        if (!temporary.name.empty()) {
            (void)::unlinkat(folder, temporary.name.c_str(), 0);
        }
        return false;
    }
    FlushFolder(folder);
    return true;
}

}  // namespace

bool LinuxFiles::ReplaceFile(const std::filesystem::path& target, std::string_view content) {
    if (!target.has_filename()) {
        return false;
    }
    const auto file = FollowLinks(target);
    if (!file || !file->has_filename()) {
        return false;
    }
    const UniqueFd folder = OpenFolder(file->parent_path(), MissingFolders::Fail);
    if (!folder.valid()) {
        return false;
    }
    return ReplaceIn(folder.get(), file->filename().native(), content);
}

}  // namespace zan
