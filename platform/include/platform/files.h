#pragma once
// Files and folders as the configuration layer needs them, and the user's
// folders it derives its locations from. The configuration logic reaches the
// file system only through this interface; LinuxFiles is the real one,
// FakeFiles (fake_files.h) an in-memory one that fails on demand.
//
// Paths: any length. The Linux implementation walks a path one folder at a
// time (openat), so no system call ever sees more than one name and PATH_MAX
// never applies. A relative path starts at the current folder.
//
// Errors are results, never exceptions. LinuxFiles keeps no state and may be
// used from any thread; a fake belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zan {

// What reading a whole file found.
enum class ReadStatus {
    Read,    // content holds the whole file
    Absent,  // nothing has this name (a dangling link counts), or a folder on the way is missing
    NotRegular,  // a folder, a FIFO, a device, a socket
    Unreadable,  // it is there but cannot be read: permissions, an I/O error
    TooLarge,    // longer than the caller's limit; nothing was kept
};

struct FileRead {
    ReadStatus status = ReadStatus::Absent;
    std::string content;  // empty unless status is Read
};

enum class EntryState {
    Absent,   // nothing has this name
    Present,  // something has it: a file, a folder, even a dangling link
    Unknown,  // the question cannot be answered (a folder without search permission)
};

class Files {
public:
    virtual ~Files() = default;

    // The whole content of a regular file, following symbolic links, when
    // it holds at most maxBytes bytes. Never allocates more than maxBytes
    // for it, also when the file grows while it is read. Something other
    // than a regular file is opened without blocking and never read, so a
    // FIFO or device in a file's place never hangs the caller.
    virtual FileRead ReadWholeFile(const std::filesystem::path& file, std::size_t maxBytes) = 0;

    // Whether anything has this name (a symbolic link counts itself, it is
    // not followed). A missing folder on the way means Absent.
    virtual EntryState EntryAt(const std::filesystem::path& path) = 0;

    // Makes every missing folder of the chain (mode 0777 before the umask).
    // True when the whole chain exists afterwards.
    virtual bool MakeFolderChain(const std::filesystem::path& folder) = 0;

    // Replaces the file's content so that a reader sees either the old
    // content or the new one, never a mixture, in these steps:
    //   1. follow symbolic links (at most 40) to the file they end in; a
    //      dangling link ends in the missing file, which is then created;
    //   2. refuse, changing nothing, when that file exists and is not a
    //      regular file (a device, a FIFO, a folder: "/dev/null" stays a
    //      device), or when the caller may not write it as open() would
    //      decide (a 0444 file of an ordinary user; root may write it);
    //   3. remove temporary files of this name left by writers that have
    //      died (their process is gone);
    //   4. write the content into a temporary file in that file's folder:
    //      an unnamed one (O_TMPFILE) where the file system has them, which
    //      a crash leaves nothing of, else ".<name>.tmp-<pid>-<n>";
    //   5. give it the old file's permission bits and, where the caller may,
    //      its owner (a new file gets 0666 before the umask);
    //   6. flush it to disk;
    //   7. name it ".<name>.tmp-<pid>-<n>" (unnamed ones only) and rename it
    //      over the file: the replace happens here, at once;
    //   8. flush the folder, so that the rename is on disk too.
    // A failure in steps 1-7 (a missing folder, a full disk, a refused
    // rename ...) removes the temporary file and returns false with the
    // target byte for byte as it was. A file the caller may write in a
    // folder the caller may not write cannot be replaced this way and is
    // refused too (false, unchanged): writing it in place could leave half
    // a file behind. A failing step 8 is not reported: the replace has
    // happened and cannot be undone.
    virtual bool ReplaceFile(const std::filesystem::path& target, std::string_view content) = 0;

    // The folder of the running program file; empty when unknown.
    virtual std::filesystem::path ProgramFolder() = 0;
    // $HOME, else the account's home folder; empty when neither is known.
    virtual std::filesystem::path HomeFolder() = 0;
    // $XDG_CONFIG_HOME as set (possibly empty or relative: the caller
    // decides what counts).
    virtual std::filesystem::path XdgConfigHome() = 0;
    virtual std::uint32_t EffectiveUserId() = 0;
    // The language of the user's messages as the C library picks it: the
    // first of $LC_ALL, $LC_MESSAGES and $LANG that is set and not empty;
    // empty when none is.
    virtual std::string MessagesLanguage() = 0;
};

// The real file system of this process. The environment is read with
// secure_getenv: a program running with raised privileges does not let its
// caller's environment choose which files it reads and writes.
class LinuxFiles final : public Files {
public:
    FileRead ReadWholeFile(const std::filesystem::path& file, std::size_t maxBytes) override;
    EntryState EntryAt(const std::filesystem::path& path) override;
    bool MakeFolderChain(const std::filesystem::path& folder) override;
    bool ReplaceFile(const std::filesystem::path& target, std::string_view content) override;
    std::filesystem::path ProgramFolder() override;
    std::filesystem::path HomeFolder() override;
    std::filesystem::path XdgConfigHome() override;
    std::uint32_t EffectiveUserId() override;
    std::string MessagesLanguage() override;
};

// One LinuxFiles for the whole process, for callers that are given no other.
Files& SystemFiles();

}  // namespace zan
