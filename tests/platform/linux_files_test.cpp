// The real files seam on the real file system: what a read finds, what a
// replace refuses to touch, and that no temporary file outlives a writer,
// not even one killed half-way. Cases about permissions run as an ordinary
// user (a child process that gives up root), because root may read and
// write any file.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "service_harness.h"

namespace {

namespace fs = std::filesystem;
using zan::FileRead;
using zan::LinuxFiles;
using zan::ReadStatus;

// Used as both the user and the group id when a child gives up root, and as the owner given to
// files the ordinary user must write.
constexpr uid_t NOBODY = 65534;
// The size cap passed to ReadWholeFile: a file of exactly 1024 bytes still reads, and one of 1025
// bytes is TooLarge.
constexpr std::size_t LIMIT = 1024;

void WriteFile(const fs::path& file, const std::string& content) {
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the next line runs; failures are not reported.
    std::ofstream(file, std::ios::binary) << content;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream content;
    // If the file cannot be opened, nothing is extracted and the result is an empty string.
    content << stream.rdbuf();
    return content.str();
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no order, so names are sorted to make whole-list comparisons
    // deterministic.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs body as an ordinary user in a child process and returns its result;
// without root the test process is an ordinary user already.
int AsOrdinaryUser(const std::function<int()>& body) {
    if (::geteuid() != 0) {
        return body();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // setgroups and setgid need root, so they must come before setuid; exit code 100 marks a
        // child that could not give up root.
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) {
            ::_exit(100);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal yields 200, which no body here returns, so it can never pass as 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

class LinuxFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ordinary user must reach the folder and own what it writes.
        fs::permissions(dir_.path(), fs::perms(0755));
        folder_ = dir_.path() / "folder";
        fs::create_directory(folder_);
        if (::geteuid() == 0) {
            // Owning the folder lets the ordinary user create and rename its temporary files
            // there.
            ASSERT_EQ(::chown(folder_.c_str(), NOBODY, NOBODY), 0);
        }
    }
    void GiveToOrdinaryUser(const fs::path& path) const {
        if (::geteuid() == 0) {
            // lchown changes a link itself, not what it points to.
            ASSERT_EQ(::lchown(path.c_str(), NOBODY, NOBODY), 0);
        }
    }

    service_test::TempDir dir_;
    fs::path folder_;
    LinuxFiles files_;
};

TEST_F(LinuxFilesTest, AReadTellsWhatItFound) {
    WriteFile(folder_ / "small", "<Config/>");
    WriteFile(folder_ / "at-limit", std::string(LIMIT, 'x'));
    WriteFile(folder_ / "over-limit", std::string(LIMIT + 1, 'x'));
    // A FIFO and a folder must come back as NotRegular, not as read content.
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder_ / "folder");
    fs::create_symlink("nowhere", folder_ / "dangling");
    struct Case {
        const char* name;
        ReadStatus status;
        std::size_t length;
    };
    // "small" holds the nine bytes of "<Config/>". "small/file" goes through a regular file, and
    // "dangling" leads nowhere; both count as Absent.
    const Case cases[] = {
        {"small", ReadStatus::Read, 9},          {"at-limit", ReadStatus::Read, LIMIT},
        {"over-limit", ReadStatus::TooLarge, 0}, {"missing", ReadStatus::Absent, 0},
        {"dangling", ReadStatus::Absent, 0},     {"missing-folder/file", ReadStatus::Absent, 0},
        {"small/file", ReadStatus::Absent, 0},   {"fifo", ReadStatus::NotRegular, 0},
        {"folder", ReadStatus::NotRegular, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileRead read = files_.ReadWholeFile(folder_ / c.name, LIMIT);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.content.size(), c.length);
    }
}

TEST_F(LinuxFilesTest, AFileThatCannotBeReadIsUnreadableNotAbsent) {
    WriteFile(folder_ / "locked", "<Config/>");
    // With mode 0200 the owner may write but not read, so the open fails on permissions rather
    // than on a missing file.
    fs::permissions(folder_ / "locked", fs::perms(0200));
    GiveToOrdinaryUser(folder_ / "locked");
    const int status = AsOrdinaryUser([&] {
        // The verdict travels back as the child's exit code: 0 means Unreadable was reported.
        return LinuxFiles().ReadWholeFile(folder_ / "locked", LIMIT).status ==
                       ReadStatus::Unreadable
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
}

// A save as root through a link to /dev/null used to replace the device
// node with a regular file; a FIFO in the document's place was replaced too.
TEST_F(LinuxFilesTest, AReplaceLeavesEverythingButARegularFileAlone) {
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", folder_ / "link-to-fifo");
    fs::create_directory(folder_ / "folder");
    // mknod of a device node needs privileges; without them the device cases are left out.
    const bool haveDevice =
        ::mknod((folder_ / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    if (haveDevice) {
        fs::create_symlink("null", folder_ / "link-to-device");
    }
    const std::vector<std::string> before = Entries(folder_);
    for (const char* name : {"fifo", "link-to-fifo", "folder", "null", "link-to-device"}) {
        // symlink_status checks each link itself, and it skips the names that were never created
        // when mknod failed.
        if (!fs::exists(fs::symlink_status(folder_ / name))) {
            continue;
        }
        SCOPED_TRACE(name);
        EXPECT_FALSE(files_.ReplaceFile(folder_ / name, "<Config/>"));
    }
    // The same sorted names show that no temporary file was left behind and no entry was swapped.
    EXPECT_EQ(Entries(folder_), before);
    EXPECT_TRUE(fs::is_fifo(folder_ / "fifo"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "link-to-fifo"));
    if (haveDevice) {
        EXPECT_TRUE(fs::is_character_file(folder_ / "null"));
    }
}

TEST_F(LinuxFilesTest, AnOrdinaryUserCannotReplaceAWriteProtectedFileOrOneInALockedFolder) {
    WriteFile(folder_ / "locked.xml", "old");
    fs::permissions(folder_ / "locked.xml", fs::perms(0444));
    GiveToOrdinaryUser(folder_ / "locked.xml");
    const fs::path lockedFolder = folder_ / "locked-folder";
    fs::create_directory(lockedFolder);
    WriteFile(lockedFolder / "open.xml", "old");
    GiveToOrdinaryUser(lockedFolder);
    GiveToOrdinaryUser(lockedFolder / "open.xml");
    // The folder is locked last, because once it is 0555 an ordinary user could not create
    // open.xml or change its owner.
    fs::permissions(lockedFolder, fs::perms(0555));

    const int status = AsOrdinaryUser([&] {
        LinuxFiles files;
        // Bit 1 marks a successful replace of the write-protected file and bit 2 one in the locked
        // folder, so a nonzero status says which replace got through.
        return (files.ReplaceFile(folder_ / "locked.xml", "new") ? 1 : 0) +
               (files.ReplaceFile(lockedFolder / "open.xml", "new") ? 2 : 0);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(folder_ / "locked.xml"), "old");
    EXPECT_EQ(ReadFile(lockedFolder / "open.xml"), "old");
    // Only the two original entries remain, so no temporary file survived either refused replace.
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"locked-folder", "locked.xml"}));
    EXPECT_EQ(Entries(lockedFolder), std::vector<std::string>{"open.xml"});
}

TEST_F(LinuxFilesTest, TemporaryFilesOfWritersThatDiedAreRemovedAtTheNextSave) {
    // A child that has ended and been reaped: its process id is free.
    const pid_t dead = ::fork();
    if (dead == 0) {
        ::_exit(0);
    }
    ::waitpid(dead, nullptr, 0);
    const std::string stale = ".Palmkey.xml.tmp-" + std::to_string(dead) + "-7";
    // The parent of the test process is running, so its temporary file must be kept.
    const std::string live = ".Palmkey.xml.tmp-" + std::to_string(::getppid()) + "-3";
    // A stale temporary of another document must not be touched by a save of Palmkey.xml.
    const std::string other = ".Other.xml.tmp-" + std::to_string(dead) + "-1";
    for (const std::string& name : {stale, live, other}) {
        WriteFile(folder_ / name, "half a document");
    }
    ASSERT_TRUE(files_.ReplaceFile(folder_ / "Palmkey.xml", "<Config/>"));
    // Sorted by byte: ".Other…" comes before ".Palmkey…" ('O' < 'P'), and both come before
    // "Palmkey.xml" ('.' < 'P'). Only the stale temporary has gone.
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{other, live, "Palmkey.xml"}));
}

// The probe behind this: 150 kills in the middle of a save left 60
// temporary files behind for good.
TEST_F(LinuxFilesTest, AWriterKilledInTheMiddleOfSavesLeavesNothingBehind) {
    const fs::path document = folder_ / "Palmkey.xml";
    // 2 << 20 is 2 MiB, large enough that a kill often lands while a save is still writing.
    const std::string old(2 << 20, 'o');
    const std::string fresh(2 << 20, 'n');
    WriteFile(document, old);
    // A fixed seed repeats the same sleep sequence on every run.
    std::mt19937 random(12345);
    for (int kill = 0; kill < 30; ++kill) {
        const pid_t writer = ::fork();
        if (writer == 0) {
            LinuxFiles files;
            for (;;) {
                // Even-numbered kills write the fresh content and odd ones the old, so consecutive
                // writers really change the document.
                files.ReplaceFile(document, kill % 2 == 0 ? fresh : old);
            }
        }
        // Each sleep lasts from 0 to 19999 microseconds before the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        const std::string content = ReadFile(document);
        // The document must be wholly one version, never a mix of the two.
        ASSERT_TRUE(content == old || content == fresh) << "a torn document after kill " << kill;
    }
    // This save must remove the temporary files of all 30 reaped writers.
    ASSERT_TRUE(files_.ReplaceFile(document, "<Config/>"));
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{"Palmkey.xml"});
}

TEST_F(LinuxFilesTest, ASaveThatFailsOnTheDiskLeavesTheFileAndNoTemporary) {
    const fs::path document = folder_ / "Palmkey.xml";
    WriteFile(document, "old");
    const pid_t child = ::fork();
    if (child == 0) {
        // The kernel's own "file too large": a disk that fills up mid-write.
        ::signal(SIGXFSZ, SIG_IGN);
        // A 4096-byte limit on file size ensures the 100000-byte save fails part-way through.
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::_exit(LinuxFiles().ReplaceFile(document, std::string(100000, 'x')) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit 1 means ReplaceFile returned true even though the write failed.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported success";
    EXPECT_EQ(ReadFile(document), "old");
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{"Palmkey.xml"});
}

}  // namespace
