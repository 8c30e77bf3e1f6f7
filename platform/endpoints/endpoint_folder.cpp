/*
 * Decides where endpoint sockets live and checks those folders before use. For builds a root under
 * XDG_RUNTIME_DIR, or a per-user root under /tmp, with a "windows" folder below it. Checked vets
 * the runtime folder first and falls back to /tmp with a notice when it is refused;
 * FromEnvironment feeds it the variable. PrepareFolder creates and checks the root and then the
 * windows folder, InspectFolder only checks them, and every level must be a real directory owned
 * by the effective user with no group or other permission bits.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "endpoint_detail.h"

namespace zan {

EndpointFolder EndpointFolder::For(const char* runtimeDir, uid_t uid) {
    // A relative or empty XDG_RUNTIME_DIR is invalid by the XDG rules and
    // would put the folder wherever the program happens to run.
    const bool usable = runtimeDir != nullptr && runtimeDir[0] == '/';
    EndpointFolder folder;
    if (usable) {
        std::string base = runtimeDir;
        // Trailing slashes are stripped but one is always kept, so "/run/user/1000//" becomes
        // "/run/user/1000" and "/" stays "/".
        while (base.size() > 1 && base.back() == '/') {
            base.pop_back();
        }
        // A base of "/" becomes empty, giving "/zansoftware" instead of "//zansoftware".
        folder.root = (base == "/" ? "" : base) + "/zansoftware";
    } else {
        // Keyed by the uid, so users sharing /tmp get separate roots; uid 1000 gives
        // /tmp/zansoftware-1000.
        folder.root = "/tmp/zansoftware-" + std::to_string(uid);
    }
    folder.path = folder.root + "/windows";
    return folder;
}

EndpointFolder EndpointFolder::FromEnvironment() {
    // secure_getenv: a set-user-id program must not let its caller choose
    // where it puts or looks for endpoints.
    return Checked(::secure_getenv("XDG_RUNTIME_DIR"));
}

EndpointFolder EndpointFolder::Checked(const char* runtimeDir) {
    std::string refusal;
    // Only an absolute path is vetted; a null or relative one goes straight to the /tmp fallback
    // in For, without a notice.
    if (runtimeDir != nullptr && runtimeDir[0] == '/') {
        if (auto error = endpoint_detail::CheckRuntimeFolder(runtimeDir)) {
            refusal = std::move(error->message);
            // Clearing the pointer sends For to the /tmp fallback; the refusal text is kept for
            // the notice.
            runtimeDir = nullptr;
        }
    }
    EndpointFolder folder = For(runtimeDir, geteuid());
    if (!refusal.empty()) {
        folder.notice = refusal + "; using " + folder.path + " instead";
    }
    return folder;
}

namespace endpoint_detail {
namespace {

std::string ModeText(mode_t mode) {
    // mode & 07777 keeps the permission, set-id and sticky bits, at most four octal digits, so
    // eight chars always suffice.
    std::array<char, 8> digits{};
    const auto result =
        std::to_chars(digits.data(), digits.data() + digits.size(), mode & 07777U, 8);
    const std::string octal(digits.data(), result.ptr);
    // Left-padded to four digits: mode 0600 converts to "600" and is shown as "0600".
    return std::string(octal.size() < 4 ? 4 - octal.size() : 0, '0') + octal;
}

// A folder must be a directory of ours that nobody else may enter: in a
// shared place such as /tmp, anyone could have made it first, and in one
// that others may write, they could move ours away.
std::optional<std::string> FolderProblem(const struct stat& status) {
    // Callers fill status with lstat, so a link is seen here rather than followed.
    if (S_ISLNK(status.st_mode)) {
        return "is a symbolic link";
    }
    if (!S_ISDIR(status.st_mode)) {
        return "is not a directory";
    }
    const uid_t self = geteuid();
    if (status.st_uid != self) {
        return "belongs to user id " + std::to_string(status.st_uid) + ", not to user id " +
               std::to_string(self);
    }
    // Any group or other bit fails: 0710 is refused, 0700 passes.
    if ((status.st_mode & 077U) != 0) {
        return "is open to group or others (mode " + ModeText(status.st_mode) + ", needs 0700)";
    }
    return std::nullopt;
}

std::optional<EndpointError> CheckLevel(const std::string& level, const struct stat& status) {
    if (auto problem = FolderProblem(status)) {
        return EndpointError{EndpointErrorKind::FolderUnsafe,
                             "window folder " + level + " " + *problem + "; refusing to use it"};
    }
    return std::nullopt;
}

EndpointError Unusable(const std::string& what, const std::string& level, int error) {
    return {EndpointErrorKind::FolderUnusable,
            "cannot " + what + " window folder " + level + ": " + ErrnoText(error)};
}

std::optional<EndpointError> PrepareLevel(const std::string& level) {
    // EEXIST is accepted because the level may already be there; mkdir does not change an existing
    // entry, so the lstat and checks below decide whether it is usable.
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
        return Unusable("create", level, errno);
    }
    struct stat status {};
    // lstat rather than stat, so a symbolic link put at the name is caught by FolderProblem.
    if (::lstat(level.c_str(), &status) != 0) {
        return Unusable("examine", level, errno);
    }
    return CheckLevel(level, status);
}

}  // namespace

std::optional<EndpointError> CheckRuntimeFolder(const std::string& runtimeDir) {
    struct stat status {};
    if (::lstat(runtimeDir.c_str(), &status) != 0) {
        // Saved at once, since building the message strings may call functions that change errno.
        const int error = errno;
        return EndpointError{EndpointErrorKind::FolderUnusable,
                             "runtime folder " + runtimeDir +
                                 " (XDG_RUNTIME_DIR) cannot be used: " + ErrnoText(error)};
    }
    if (auto problem = FolderProblem(status)) {
        return EndpointError{EndpointErrorKind::FolderUnsafe,
                             "runtime folder " + runtimeDir + " (XDG_RUNTIME_DIR) " + *problem};
    }
    return std::nullopt;
}

std::optional<EndpointError> PrepareFolder(const EndpointFolder& folder) {
    // Root first: the windows folder is created inside it, and a bad root stops before anything is
    // made below it.
    for (const std::string* level : {&folder.root, &folder.path}) {
        if (auto error = PrepareLevel(*level)) {
            return error;
        }
    }
    return std::nullopt;
}

EndpointResult<FolderState> InspectFolder(const EndpointFolder& folder) {
    for (const std::string* level : {&folder.root, &folder.path}) {
        struct stat status {};
        if (::lstat(level->c_str(), &status) != 0) {
            // Missing is a result, not an error; if the root is missing, the windows folder below
            // it is not examined.
            if (errno == ENOENT) {
                return FolderState::Missing;
            }
            return Unusable("examine", *level, errno);
        }
        if (auto error = CheckLevel(*level, status)) {
            return *error;
        }
    }
    return FolderState::Ready;
}

}  // namespace endpoint_detail
}  // namespace zan
