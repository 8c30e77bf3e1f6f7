#include "location_rule.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "config/config_document.h"
#include "document_fixture.h"
#include "scratch_folder.h"

namespace zan::config {
namespace {

using testing::kDataDir;
using testing::kDataPath;
using testing::kDefaultName;
using testing::ReadTextFile;
using testing::ScratchFolder;
using testing::WriteTextFile;

const std::string kDelivered = "<Config><KwSet><Choose Set='1'/></KwSet></Config>";

std::int32_t ChooseSet(const ConfigDocument& doc) {
    std::int32_t value = -1;
    ReadConfigNumber(doc, L"KwSet", L"Choose", L"Set", value);
    return value;
}

class LocationRule : public ::testing::Test {
protected:
    ConfigLocations Locations() const {
        return {scratch_.Path() / "program", scratch_.Path() / "home" / ".config"};
    }
    std::filesystem::path Delivered() const { return Locations().programDir / "Palmkey.xml"; }
    std::filesystem::path PerUser() const {
        return Locations().appDataDir / "ZanSoftware" / "Drivers" / "Palmkey.xml";
    }
    void Open(bool useProgramDir, const ConfigLocations& locations) {
        OpenConfigDocument(doc_, kDefaultName, kDataDir, kDataPath, useProgramDir, locations);
    }
    void Open(bool useProgramDir) { Open(useProgramDir, Locations()); }

    ScratchFolder scratch_;
    ConfigDocument doc_;
};

TEST_F(LocationRule, AdministratorUsesTheDeliveredCopyAndCopiesNothing) {
    WriteTextFile(Delivered(), kDelivered);
    Open(true);
    EXPECT_EQ(doc_.path, Delivered());
    EXPECT_EQ(ChooseSet(doc_), 1);
    EXPECT_FALSE(std::filesystem::exists(Locations().appDataDir));
}

TEST_F(LocationRule, FirstStartCopiesTheDeliveredCopyIntoANewFolderChain) {
    WriteTextFile(Delivered(), kDelivered);
    ASSERT_FALSE(std::filesystem::exists(scratch_.Path() / "home"));
    Open(false);
    EXPECT_EQ(doc_.path, PerUser());
    EXPECT_EQ(ReadTextFile(PerUser()), kDelivered);
    EXPECT_EQ(ChooseSet(doc_), 1);
    // The copy leaves no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PerUser().parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(LocationRule, LaterStartsKeepThePerUserCopyEvenWhenTheDeliveredOneChanges) {
    WriteTextFile(Delivered(), kDelivered);
    Open(false);
    const std::string usersOwn = "<Config><KwSet><Choose Set='0'/></KwSet></Config>";
    WriteTextFile(PerUser(), usersOwn);
    WriteTextFile(Delivered(), "<Config><KwSet><Choose Set='7'/></KwSet></Config>");
    Open(false);
    EXPECT_EQ(ReadTextFile(PerUser()), usersOwn);
    EXPECT_EQ(ChooseSet(doc_), 0);
}

TEST_F(LocationRule, AnythingAtThePerUserPathPreventsTheCopy) {
    WriteTextFile(Delivered(), kDelivered);
    std::filesystem::create_directories(PerUser().parent_path());
    std::filesystem::create_symlink("nowhere", PerUser());
    Open(false);
    EXPECT_TRUE(std::filesystem::is_symlink(PerUser()));
    EXPECT_EQ(ChooseSet(doc_), -1);
}

TEST_F(LocationRule, WithoutADeliveredCopyTheDocumentIsEmpty) {
    for (const bool useProgramDir : {true, false}) {
        Open(useProgramDir);
        ASSERT_NE(doc_.document, nullptr);
        EXPECT_EQ(ChooseSet(doc_), -1);
    }
    EXPECT_FALSE(std::filesystem::exists(PerUser()));
}

TEST_F(LocationRule, ProgramFoldersLongerThanTheOldPathLimitWork) {
    for (const auto& programDir : {scratch_.Path() / std::string(150, 'p') / std::string(150, 'q'),
                                   testing::VeryLongPathBelow(scratch_.Path() / "long")}) {
        const ConfigLocations locations{programDir, Locations().appDataDir};
        WriteTextFile(programDir / "Palmkey.xml", kDelivered);
        Open(true, locations);
        EXPECT_EQ(doc_.path, programDir / "Palmkey.xml");
        EXPECT_EQ(ChooseSet(doc_), 1) << programDir.native().size() << " characters";
    }
}

TEST_F(LocationRule, AnApplicationDataFolderLongerThanPathMaxGetsItsCopy) {
    WriteTextFile(Delivered(), kDelivered);
    const ConfigLocations locations{Locations().programDir,
                                    testing::VeryLongPathBelow(scratch_.Path() / "deep")};
    ASSERT_GT(locations.appDataDir.native().size(), static_cast<std::size_t>(PATH_MAX));
    Open(false, locations);
    EXPECT_EQ(ChooseSet(doc_), 1);
    EXPECT_EQ(ReadTextFile(locations.appDataDir / "ZanSoftware/Drivers/Palmkey.xml"), kDelivered);
}

TEST_F(LocationRule, UnknownFoldersGiveAnEmptyDocument) {
    WriteTextFile(Delivered(), kDelivered);
    Open(false, {Locations().programDir, {}});
    EXPECT_TRUE(doc_.path.empty());
    EXPECT_EQ(ChooseSet(doc_), -1);
    Open(true, {{}, Locations().appDataDir});
    EXPECT_EQ(ChooseSet(doc_), -1);
}

TEST_F(LocationRule, FirstCopyIsTheDeliveredDocumentInTheUsersLanguage) {
    WriteTextFile(Delivered(), kDelivered);  // Chinese: Set 1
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

TEST_F(LocationRule, WithoutAnEnglishDocumentEveryUserGetsTheDeliveredOne) {
    WriteTextFile(Delivered(), kDelivered);
    Open(false, {Locations().programDir, Locations().appDataDir, "en_US.UTF-8"});
    EXPECT_EQ(ReadTextFile(PerUser()), kDelivered);
}

TEST(MessagesLanguage, TheFirstVariableSetWins) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::string expected;
    };
    for (const Case& c :
         {Case{"zh_CN.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "zh_CN.UTF-8"},
          Case{nullptr, "en_US.UTF-8", "zh_CN.UTF-8", "en_US.UTF-8"},
          Case{"", "", "zh_CN.UTF-8", "zh_CN.UTF-8"}, Case{nullptr, nullptr, nullptr, ""}}) {
        EXPECT_EQ(MessagesLanguage(c.lcAll, c.lcMessages, c.lang), c.expected) << c.expected;
    }
}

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

TEST(ProcessLocations, ProgramFolderIsThatOfTheRunningProgram) {
    const auto locations = ConfigLocations::ForThisProcess();
    EXPECT_EQ(locations.programDir, std::filesystem::read_symlink("/proc/self/exe").parent_path());
    // HOME or, without it, the account's home folder is always known here.
    EXPECT_FALSE(locations.appDataDir.empty());
}

TEST(ProcessLocations, AdministratorMeansEffectiveUserZero) {
    EXPECT_EQ(IsUserAdministrator(), ::geteuid() == 0);
}

}  // namespace
}  // namespace zan::config
