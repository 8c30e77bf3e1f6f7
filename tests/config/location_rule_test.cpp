/*
 * Tests how OpenConfigDocument chooses the configuration file and fills the document. With
 * useProgramDir true (the administrator), it reads the delivered document in the program folder in
 * place. Otherwise it reads a per-user copy below the application-data folder, made from the
 * delivered document on first start and left alone afterwards. The LocationRule fixture builds
 * both folders in a fresh scratch folder and reopens into one document. The fault test swaps in an
 * in-memory FakeFiles given to ConfigDocument. Other tests cover the language choice and the
 * helpers behind ConfigLocations::ForThisProcess.
 */
#include "location_rule.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config_document.h"
#include "document_fixture.h"
#include "platform/fake_files.h"
#include "scratch_folder.h"

namespace zan::config {
namespace {

using testing::DATA_DIR;
using testing::DATA_PATH;
using testing::DEFAULT_NAME;
using testing::ReadTextFile;
using testing::ScratchFolder;
using testing::WriteTextFile;

// The delivered document's content; its Set of 1 sets it apart from the user's edit (0), the
// English document (2) and a changed delivered copy (7).
const std::string DELIVERED = "<Config><KwSet><Choose Set='1'/></KwSet></Config>";

// -1 is the starting value, and the tests expect it back whenever the document holds no
// KwSet/Choose Set value, so -1 stands for "nothing read".
std::int32_t ChooseSet(const ConfigDocument& doc) {
    std::int32_t value = -1;
    ReadConfigNumber(doc, L"KwSet", L"Choose", L"Set", value);
    return value;
}

// Both folders lie below a scratch folder of the test's own. Every Open fills the same doc_, so a
// later Open replaces what an earlier one loaded; the second Open in the "later starts" test
// relies on this.
class LocationRule : public ::testing::Test {
protected:
    ConfigLocations Locations() const {
        return {scratch_.Path() / "program", scratch_.Path() / "home" / ".config"};
    }
    // Where the delivered document is written for the tests.
    std::filesystem::path Delivered() const { return Locations().programDir / "Palmkey.xml"; }
    // Where the per-user copy is expected: two folder levels below appDataDir, under the delivered
    // document's file name.
    std::filesystem::path PerUser() const {
        return Locations().appDataDir / "ZanSoftware" / "Drivers" / "Palmkey.xml";
    }
    // useProgramDir true takes the administrator's way: the delivered document is read in place.
    void Open(bool useProgramDir, const ConfigLocations& locations) {
        OpenConfigDocument(doc_, DEFAULT_NAME, DATA_DIR, DATA_PATH, useProgramDir, locations);
    }
    void Open(bool useProgramDir) { Open(useProgramDir, Locations()); }

    ScratchFolder scratch_;
    ConfigDocument doc_;
};

// The administrator's open must not even create the application-data folder.
TEST_F(LocationRule, AdministratorUsesTheDeliveredCopyAndCopiesNothing) {
    WriteTextFile(Delivered(), DELIVERED);
    Open(true);
    EXPECT_EQ(doc_.path, Delivered());
    EXPECT_EQ(ChooseSet(doc_), 1);
    EXPECT_FALSE(std::filesystem::exists(Locations().appDataDir));
}

// The home folder does not exist yet, so the open must create every level from home down to the
// copy's folder.
TEST_F(LocationRule, FirstStartCopiesTheDeliveredCopyIntoANewFolderChain) {
    WriteTextFile(Delivered(), DELIVERED);
    ASSERT_FALSE(std::filesystem::exists(scratch_.Path() / "home"));
    Open(false);
    EXPECT_EQ(doc_.path, PerUser());
    EXPECT_EQ(ReadTextFile(PerUser()), DELIVERED);
    EXPECT_EQ(ChooseSet(doc_), 1);
    // The copy leaves no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PerUser().parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

// After the first copy, the user's edit (Set 0) survives a changed delivered document (Set 7). The
// copy is only made when the per-user path is empty.
TEST_F(LocationRule, LaterStartsKeepThePerUserCopyEvenWhenTheDeliveredOneChanges) {
    WriteTextFile(Delivered(), DELIVERED);
    Open(false);
    const std::string usersOwn = "<Config><KwSet><Choose Set='0'/></KwSet></Config>";
    WriteTextFile(PerUser(), usersOwn);
    WriteTextFile(Delivered(), "<Config><KwSet><Choose Set='7'/></KwSet></Config>");
    Open(false);
    EXPECT_EQ(ReadTextFile(PerUser()), usersOwn);
    EXPECT_EQ(ChooseSet(doc_), 0);
}

// A dangling link counts as something at the per-user path. It stays in place, no copy replaces
// it, and the read through it finds no value.
TEST_F(LocationRule, AnythingAtThePerUserPathPreventsTheCopy) {
    WriteTextFile(Delivered(), DELIVERED);
    std::filesystem::create_directories(PerUser().parent_path());
    std::filesystem::create_symlink("nowhere", PerUser());
    Open(false);
    EXPECT_TRUE(std::filesystem::is_symlink(PerUser()));
    EXPECT_EQ(ChooseSet(doc_), -1);
}

// In both modes the document object still exists (non-null) but holds no values, and the user's
// mode makes no per-user file out of nothing.
TEST_F(LocationRule, WithoutADeliveredCopyTheDocumentIsEmpty) {
    for (const bool useProgramDir : {true, false}) {
        Open(useProgramDir);
        ASSERT_NE(doc_.document, nullptr);
        EXPECT_EQ(ChooseSet(doc_), -1);
    }
    EXPECT_FALSE(std::filesystem::exists(PerUser()));
}

// One folder is made of two 150-character components, the other comes from VeryLongPathBelow. The
// failure message prints the path's length so the failing case can be told apart.
TEST_F(LocationRule, ProgramFoldersLongerThanTheOldPathLimitWork) {
    for (const auto& programDir : {scratch_.Path() / std::string(150, 'p') / std::string(150, 'q'),
                                   testing::VeryLongPathBelow(scratch_.Path() / "long")}) {
        const ConfigLocations locations{programDir, Locations().appDataDir};
        WriteTextFile(programDir / "Palmkey.xml", DELIVERED);
        Open(true, locations);
        EXPECT_EQ(doc_.path, programDir / "Palmkey.xml");
        EXPECT_EQ(ChooseSet(doc_), 1) << programDir.native().size() << " characters";
    }
}

// The ASSERT_GT makes sure the case is real: the copy's folder chain lies below a folder whose
// path alone is longer than PATH_MAX.
TEST_F(LocationRule, AnApplicationDataFolderLongerThanPathMaxGetsItsCopy) {
    WriteTextFile(Delivered(), DELIVERED);
    const ConfigLocations locations{Locations().programDir,
                                    testing::VeryLongPathBelow(scratch_.Path() / "deep")};
    ASSERT_GT(locations.appDataDir.native().size(), static_cast<std::size_t>(PATH_MAX));
    Open(false, locations);
    EXPECT_EQ(ChooseSet(doc_), 1);
    EXPECT_EQ(ReadTextFile(locations.appDataDir / "ZanSoftware/Drivers/Palmkey.xml"), DELIVERED);
}

// An empty appDataDir in the user's mode leaves both path and document empty. An empty programDir
// in the administrator's mode reads nothing, even though a delivered file exists in the usual
// program folder.
TEST_F(LocationRule, UnknownFoldersGiveAnEmptyDocument) {
    WriteTextFile(Delivered(), DELIVERED);
    Open(false, {Locations().programDir, {}});
    EXPECT_TRUE(doc_.path.empty());
    EXPECT_EQ(ChooseSet(doc_), -1);
    Open(true, {{}, Locations().appDataDir});
    EXPECT_EQ(ChooseSet(doc_), -1);
}

// Faults of the first-use copy, on the in-memory file system: none is
// reported, none leaves part of a copy, and the next start copies again.
TEST(LocationRuleFaults, AFailedCopyLeavesNoDocumentAndTheNextStartCopies) {
    // Fixed paths in the in-memory file system; only the delivered document exists before each
    // case.
    const ConfigLocations locations{"/opt/palmkey", "/home/teacher/.config"};
    const std::filesystem::path delivered = "/opt/palmkey/Palmkey.xml";
    const std::filesystem::path perUser = "/home/teacher/.config/ZanSoftware/Drivers/Palmkey.xml";
    // set(files, true) turns the fault on and set(files, false) turns it off again, on the same
    // FakeFiles.
    struct Case {
        const char* fault;
        std::function<void(zan::FakeFiles&, bool)> set;
    };
    const std::vector<Case> cases = {
        {"folders cannot be made", [](zan::FakeFiles& f, bool on) { f.RefuseNewFolders(on); }},
        {"the disk is full",
         [](zan::FakeFiles& f, bool on) {
             // std::nullopt lifts the disk limit again.
             f.FillDiskAfter(on ? std::optional<std::size_t>(10) : std::nullopt);
         }},
        {"the rename is refused", [](zan::FakeFiles& f, bool on) { f.RefuseRenames(on); }},
        {"the delivered copy is unreadable",
         [&](zan::FakeFiles& f, bool on) { f.SetUnreadable(delivered, on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        zan::FakeFiles files;
        files.AddFile(delivered, DELIVERED);
        // Each case gets a fresh file system and a document that reads through it.
        ConfigDocument doc(files);

        c.set(files, true);
        // Under the fault, path already names the per-user location, yet no value is read and no
        // file, not even a partial one, exists there.
        OpenConfigDocument(doc, DEFAULT_NAME, DATA_DIR, DATA_PATH, false, locations);
        EXPECT_EQ(doc.path, perUser);
        EXPECT_EQ(ChooseSet(doc), -1);
        EXPECT_EQ(files.Content(perUser), std::nullopt);

        // The same document is opened again with the fault gone: this open must make the copy the
        // failed one did not.
        c.set(files, false);
        OpenConfigDocument(doc, DEFAULT_NAME, DATA_DIR, DATA_PATH, false, locations);
        EXPECT_EQ(ChooseSet(doc), 1);
        EXPECT_EQ(files.Content(perUser), DELIVERED);
    }
}

// Without a locations argument, the folders come from the FakeFiles. The relative XDG_CONFIG_HOME
// is passed over, so the copy lands below home/.config.
TEST(ProcessLocations, OpeningWithoutLocationsAsksTheDocumentsFiles) {
    zan::FakeFiles files;
    files.SetProgramFolder("/opt/palmkey");
    files.SetHomeFolder("/home/teacher");
    files.SetXdgConfigHome("relative/conf");
    files.AddFile("/opt/palmkey/Palmkey.xml", DELIVERED);
    ConfigDocument doc(files);
    OpenConfigDocument(doc, DEFAULT_NAME, DATA_DIR, DATA_PATH, false);
    EXPECT_EQ(doc.path, "/home/teacher/.config/ZanSoftware/Drivers/Palmkey.xml");
    EXPECT_EQ(ChooseSet(doc), 1);
}

// A language of "zh" alone, or followed by '_', '.' or '@', keeps the default document (Set 1).
// Every other value, including "C", an empty one and "zha_CN", gets the English one (Set 2). Each
// case uses a new application-data folder (user1, user2, …) so that no earlier copy hides the
// choice.
TEST_F(LocationRule, FirstCopyIsTheDeliveredDocumentInTheUsersLanguage) {
    WriteTextFile(Delivered(), DELIVERED);  // Chinese: Set 1
    WriteTextFile(Locations().programDir / "Palmkey.en.xml",
                  "<Config><KwSet><Choose Set='2'/></KwSet></Config>");
    struct Case {
        const char* language;
        std::int32_t set;
    };
    int user = 0;
    for (const Case& c : {Case{"zh_CN.UTF-8", 1}, Case{"zh_TW.Big5", 1}, Case{"zh", 1},
                          Case{"zh@stroke", 1}, Case{"en_US.UTF-8", 2}, Case{"de_DE.UTF-8", 2},
                          Case{"C", 2}, Case{"", 2}, Case{"zha_CN", 2}}) {
        const ConfigLocations locations{Locations().programDir,
                                        scratch_.Path() / ("user" + std::to_string(++user)),
                                        c.language};
        Open(false, locations);
        EXPECT_EQ(ChooseSet(doc_), c.set) << "language \"" << c.language << "\"";
    }
    // The administrator's document is the delivered one, whatever the language.
    Open(true, {Locations().programDir, Locations().appDataDir, "en_US.UTF-8"});
    EXPECT_EQ(ChooseSet(doc_), 1);
}

// With no English document beside it, an English user's first copy is the default delivered
// document.
TEST_F(LocationRule, WithoutAnEnglishDocumentEveryUserGetsTheDeliveredOne) {
    WriteTextFile(Delivered(), DELIVERED);
    Open(false, {Locations().programDir, Locations().appDataDir, "en_US.UTF-8"});
    EXPECT_EQ(ReadTextFile(PerUser()), DELIVERED);
}

// LC_ALL takes precedence over LC_MESSAGES, which takes precedence over LANG. An empty value
// counts as unset (third case), and all three unset give an empty language. The variables are
// saved first and restored after the loop, so later tests see the environment as it was.
TEST(ProcessLocations, LanguageIsTheFirstMessagesVariableSet) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::string expected;
    };
    // A null value unsets the variable instead of setting it empty.
    const auto set = [](const char* name, const char* value) {
        if (value == nullptr) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value, 1);
        }
    };
    // Keeps "unset" apart from "set to empty" so each can be restored as it was.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    };
    const auto lcAll = saved("LC_ALL");
    const auto lcMessages = saved("LC_MESSAGES");
    const auto lang = saved("LANG");
    for (const Case& c :
         {Case{"zh_CN.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "zh_CN.UTF-8"},
          Case{nullptr, "en_US.UTF-8", "zh_CN.UTF-8", "en_US.UTF-8"},
          Case{"", "", "zh_CN.UTF-8", "zh_CN.UTF-8"}, Case{nullptr, nullptr, nullptr, ""}}) {
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_EQ(ConfigLocations::ForThisProcess().language, c.expected) << c.expected;
    }
    set("LC_ALL", lcAll ? lcAll->c_str() : nullptr);
    set("LC_MESSAGES", lcMessages ? lcMessages->c_str() : nullptr);
    set("LANG", lang ? lang->c_str() : nullptr);
}

// The leading backslash is dropped and the other backslashes become '/'. A trailing separator is
// kept, and a string made only of backslashes, like an empty one, gives an empty path.
TEST(BackslashFolders, BecomeRelativePaths) {
    struct Case {
        std::wstring backslashed;
        std::filesystem::path expected;
    };
    for (const Case& c :
         {Case{L"\\ZanSoftware\\Drivers\\", "ZanSoftware/Drivers/"},
          Case{L"\\ZanSoftware\\Drivers\\Palmkey.xml", "ZanSoftware/Drivers/Palmkey.xml"},
          Case{L"Palmkey.xml", "Palmkey.xml"}, Case{L"\\\\", ""}, Case{L"", ""}}) {
        EXPECT_EQ(RelativePathFromBackslashes(c.backslashed, "UTF-8"), c.expected);
    }
}

// An absolute XDG_CONFIG_HOME wins. A relative or empty one falls back to home/.config, and with
// both empty there is no folder at all.
TEST(ApplicationData, FollowsTheXdgRule) {
    struct Case {
        std::filesystem::path xdgConfigHome;
        std::filesystem::path home;
        std::filesystem::path expected;
    };
    for (const Case& c : {Case{"/srv/conf", "/home/teacher", "/srv/conf"},
                          Case{"relative/conf", "/home/teacher", "/home/teacher/.config"},
                          Case{"", "/home/teacher", "/home/teacher/.config"},
                          Case{"/srv/conf", "", "/srv/conf"}, Case{"", "", ""}}) {
        EXPECT_EQ(ApplicationDataFolder(c.xdgConfigHome, c.home), c.expected)
            << c.xdgConfigHome << " " << c.home;
    }
}

// The expected folder is the one holding the target of /proc/self/exe.
TEST(ProcessLocations, ProgramFolderIsThatOfTheRunningProgram) {
    const auto locations = ConfigLocations::ForThisProcess();
    EXPECT_EQ(locations.programDir, std::filesystem::read_symlink("/proc/self/exe").parent_path());
    // HOME or, without it, the account's home folder is always known here.
    EXPECT_FALSE(locations.appDataDir.empty());
}

// The check uses the effective user id, not the real one.
TEST(ProcessLocations, AdministratorMeansEffectiveUserZero) {
    EXPECT_EQ(IsUserAdministrator(), ::geteuid() == 0);
}

}  // namespace
}  // namespace zan::config
