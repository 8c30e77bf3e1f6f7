/*
 * Checks how WriteConfigValue changes one attribute and saves it, returning 1 on a save and 0 when
 * it refuses or the save fails. Each write starts again from the file on disk, adds any missing
 * section, key element and attribute, and prints the whole document, so tests compare exact file
 * text or read it back with Reopen, OpenAgain and Number. DocumentWriter runs on the real file
 * system through DocumentFixture; DocumentWriterFaults uses FakeFiles to cause a full disk, a
 * refused rename, and unreadable, protected or special files, and counts replacements to show
 * nothing was saved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config_document.h"
#include "document_access.h"
#include "document_fixture.h"
#include "platform/fake_files.h"

namespace zan::config {
namespace {

using testing::DocumentFixture;
using zan::FakeFiles;

std::optional<std::int32_t> Number(const ConfigDocument& doc, const std::wstring& section,
                                   const std::wstring& key, const std::wstring& attribute) {
    // -1 marks a value not read; unlike the reader test's helper, the return of ReadConfigNumber
    // is not checked, and no test here writes -1.
    std::int32_t value = -1;
    ReadConfigNumber(doc, section, key, attribute, value);
    return value == -1 ? std::nullopt : std::optional(value);
}

// The document read again from wherever it was saved.
const ConfigDocument& OpenAgain(ConfigDocument& doc) {
    // Parses the file again into the same object, so later reads see what is now on disk.
    zan::config::ParseDocumentFile(doc);
    return doc;
}

// The document in the program folder on files, opened as an
// administrator's program opens it.
ConfigDocument OpenDelivered(FakeFiles& files, const std::filesystem::path& program) {
    ConfigDocument doc(files);
    OpenConfigDocument(doc, testing::DEFAULT_NAME, testing::DATA_DIR, testing::DATA_PATH, true,
                       {program, "/home/teacher/.config"});
    return doc;
}

class DocumentWriter : public ::testing::Test {
protected:
    // Writes through the fixture's document and passes on WriteConfigValue's 1 or 0 unchanged.
    int Write(const wchar_t* section, const wchar_t* key, const wchar_t* attribute,
              const wchar_t* value) {
        return WriteConfigValue(fixture_.Document(), section, key, attribute, value);
    }
    // Counts every entry in the program folder, so a temporary file or a second copy left there
    // would raise the count above 1.
    std::size_t FilesInProgramFolder() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(fixture_.Locations().programDir),
                          std::filesystem::directory_iterator()));
    }

    DocumentFixture fixture_;
};

TEST_F(DocumentWriter, CreatesANewFileWithTheDeclarationFirst) {
    // The folder must exist before Reopen, because a missing folder makes the save fail; Reopen
    // with no file leaves an empty document to write into.
    std::filesystem::create_directories(fixture_.Locations().programDir);
    fixture_.Reopen();
    EXPECT_EQ(Write(L"KwSet", L"Choose", L"Set", L"1"), 1);
    // The expected text fixes the layout: declaration first, four spaces per level, double quotes
    // and self-closing empty elements.
    EXPECT_EQ(fixture_.FileContent(),
              "<?xml version=\"1.0\" ?>\n"
              "<Config>\n"
              "    <KwSet>\n"
              "        <Choose Set=\"1\"/>\n"
              "    </KwSet>\n"
              "</Config>\n");
}

// The write would go below a second top-level "Config" that no reader sees
// (the readers take the first element as the root): reporting it saved
// would be a lie, so nothing is saved.
TEST_F(DocumentWriter, AWriteNoReaderWouldSeeIsRefused) {
    // The first element is Settings, so Config would have to be a second top-level element; the
    // write returns 0 and the file stays byte for byte.
    const std::string original = "<Settings><KwSet><Choose Set='0'/></KwSet></Settings>";
    fixture_.Open(original);
    EXPECT_EQ(Write(L"KwSet", L"Choose", L"Set", L"1"), 0);
    EXPECT_EQ(fixture_.FileContent(), original);
}

// The parser accepts these, but prints them as text it cannot read back:
// after one write every value would be lost to both programs.
TEST_F(DocumentWriter, ADocumentThePrinterCannotReproduceIsNeverSaved) {
    // Each document has something after the root element: stray text with a closing tag, an
    // entity, or a ']]>' sequence.
    for (const std::string original :
         {"<Config><Palmkey><Key0 Click=\"55\"/></Palmkey></Config>x</y>",
          "<Config><Palmkey><Key0 Click=\"55\"/></Palmkey></Config>&amp;</Config>",
          "<Config><Palmkey><Key0 Click=\"55\"/></Palmkey></Config>]]></y>"}) {
        SCOPED_TRACE(original);
        fixture_.Open(original);
        // The ASSERT shows these parse, so the 0 below is not caused by a parse failure.
        ASSERT_EQ(fixture_.Document().state, ConfigDocumentState::Parsed);
        EXPECT_EQ(Write(L"Palmkey", L"Key1", L"Click", L"56"), 0);
        EXPECT_EQ(fixture_.FileContent(), original);
    }
}

TEST_F(DocumentWriter, AnExistingAttributeKeepsItsPlaceANewOneGoesLast) {
    fixture_.Open(
        "<Config><PalmkeyCustom><Key1 Click='48' Combination='2' ExePath='0'/></PalmkeyCustom>"
        "</Config>");
    // Combination is rewritten where it stands, between Click and ExePath, and Extra is appended
    // after ExePath; single quotes come out as double.
    EXPECT_EQ(Write(L"PalmkeyCustom", L"Key1", L"Combination", L"12"), 1);
    EXPECT_EQ(Write(L"PalmkeyCustom", L"Key1", L"Extra", L"x"), 1);
    EXPECT_NE(fixture_.FileContent().find(
                  "<Key1 Click=\"48\" Combination=\"12\" ExePath=\"0\" Extra=\"x\"/>"),
              std::string::npos)
        << fixture_.FileContent();
}

TEST_F(DocumentWriter, MissingLevelsAreCreatedInOrderAndNullNamesStopThere) {
    fixture_.Open("<?xml version=\"1.0\" ?><Config><KwSet/></Config>");
    // A null attribute stops after creating Choose, a null key after creating PalmkeyCustom, and
    // all nulls create nothing yet still return 1; the existing KwSet is reused and the new
    // section goes after it.
    EXPECT_EQ(Write(L"KwSet", L"Choose", nullptr, nullptr), 1);
    EXPECT_EQ(Write(L"PalmkeyCustom", nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(Write(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(fixture_.FileContent(),
              "<?xml version=\"1.0\" ?>\n<Config>\n    <KwSet>\n        <Choose/>\n    </KwSet>\n"
              "    <PalmkeyCustom/>\n</Config>\n");
}

TEST_F(DocumentWriter, EachWriteStartsFromTheFileSoOtherProgramsValuesSurvive) {
    fixture_.Open("<Config><KwSet><Choose Set='0'/></KwSet></Config>");
    EXPECT_EQ(Write(L"PalmkeyCustom", L"Key1", L"Combination", L"3"), 1);
    // Another program saves between two writes.
    ConfigDocument other;
    OpenConfigDocument(other, testing::DEFAULT_NAME, testing::DATA_DIR, testing::DATA_PATH, true,
                       fixture_.Locations());
    EXPECT_EQ(WriteConfigValue(other, L"KwRes", L"ComboboxEx", L"Num", L"7"), 1);
    // This write starts from the file the other document saved, so KwRes survives it.
    EXPECT_EQ(Write(L"PalmkeyCustom", L"Key2", L"Combination", L"4"), 1);

    const auto& reread = fixture_.Reopen();
    EXPECT_EQ(Number(reread, L"KwRes", L"ComboboxEx", L"Num"), 7);
    EXPECT_EQ(Number(reread, L"PalmkeyCustom", L"Key1", L"Combination"), 3);
    EXPECT_EQ(Number(reread, L"PalmkeyCustom", L"Key2", L"Combination"), 4);
    EXPECT_EQ(Number(reread, L"KwSet", L"Choose", L"Set"), 0);
}

TEST_F(DocumentWriter, AFileRemovedSinceOpeningIsRewrittenFromMemoryAndStaysReadable) {
    fixture_.Open("<?xml version=\"1.0\" ?><Config><KwRes><Img Num='12'/></KwRes></Config>");
    std::filesystem::remove(fixture_.DocumentPath());
    EXPECT_EQ(Write(L"KwSet", L"Choose", L"Set", L"1"), 1);
    // rfind from 0 checks that the file starts with the declaration, and find from 1 that no
    // second one follows, although the document in memory already had one.
    EXPECT_EQ(fixture_.FileContent().rfind("<?xml", 0), 0u);
    EXPECT_EQ(fixture_.FileContent().find("<?xml", 1), std::string::npos);
    const auto& reread = fixture_.Reopen();
    EXPECT_EQ(Number(reread, L"KwRes", L"Img", L"Num"), 12);
    EXPECT_EQ(Number(reread, L"KwSet", L"Choose", L"Set"), 1);
}

TEST_F(DocumentWriter, ADocumentWithoutDeclarationGetsOneFirstWhenTheFileIsGone) {
    fixture_.Open("<Config><KwRes><Img Num='12'/></KwRes></Config>");
    std::filesystem::remove(fixture_.DocumentPath());
    EXPECT_EQ(Write(L"KwSet", L"Choose", L"Set", L"1"), 1);
    // The document in memory had no declaration, yet one is still put first.
    EXPECT_EQ(fixture_.FileContent().rfind("<?xml version=\"1.0\" ?>\n<Config>", 0), 0u);
    EXPECT_EQ(Number(fixture_.Reopen(), L"KwRes", L"Img", L"Num"), 12);
}

TEST_F(DocumentWriter, AFileThatDoesNotParseIsReplacedByTheWrittenValue) {
    // Left unclosed, so it does not parse; the write replaces it with a file holding only the
    // written value.
    fixture_.Open("<Config><KwSet>");
    EXPECT_EQ(Write(L"KwSet", L"Choose", L"Set", L"0"), 1);
    EXPECT_EQ(fixture_.FileContent(),
              "<?xml version=\"1.0\" ?>\n<Config>\n    <KwSet>\n        <Choose Set=\"0\"/>\n"
              "    </KwSet>\n</Config>\n");
}

TEST_F(DocumentWriter, TextsAreStoredAsUtf8AndEscaped) {
    fixture_.Open("<Config/>");
    // A path with CJK characters, quotes, '&' and angle brackets: the file holds their UTF-8 bytes
    // and the four escapes, and reading back gives the exact string.
    EXPECT_EQ(Write(L"PalmkeyCustom", L"Key3", L"ExePath", L"/opt/白板/run \"now\" & <go>"), 1);
    std::optional<std::wstring> path;
    ReadConfigText(fixture_.Reopen(), L"PalmkeyCustom", L"Key3", L"ExePath", path);
    EXPECT_EQ(path, L"/opt/白板/run \"now\" & <go>");
    EXPECT_NE(fixture_.FileContent().find("/opt/\xE7\x99\xBD\xE6\x9D\xBF/run &quot;now&quot; "
                                          "&amp; &lt;go&gt;"),
              std::string::npos)
        << fixture_.FileContent();
}

TEST_F(DocumentWriter, ValuesPassThroughTheLocalesCodeset) {
    fixture_.Open("<Config/>");
    // The value goes through the ISO-8859-1 codeset: ü and ß survive and are stored as UTF-8,
    // while the two CJK characters become '?'.
    EXPECT_EQ(WriteConfigValueInCodeset(fixture_.Document(), L"S", L"K", L"v", L"Grüße 音量",
                                        "ISO-8859-1"),
              1);
    // The literal is split because a hex escape takes every following hex digit, so \x9Fe would be
    // read as one escape.
    EXPECT_NE(fixture_.FileContent().find("v=\"Gr\xC3\xBC\xC3\x9F"
                                          "e ??\""),
              std::string::npos)
        << fixture_.FileContent();
}

TEST_F(DocumentWriter, NamesThatCannotBeSavedAsMarkupAreRefused) {
    const std::string original = "<Config><KwSet><Choose Set=\"0\"/></KwSet></Config>";
    fixture_.Open(original);
    // Empty, with a space, with '<', starting with a digit, and with quotes and '='; each is
    // refused as section, key or attribute, fifteen writes in all, and the file never changes.
    for (const wchar_t* bad : {L"", L"two words", L"a<b", L"1st", L"x=\"y\""}) {
        EXPECT_EQ(Write(bad, L"Choose", L"Set", L"1"), 0);
        EXPECT_EQ(Write(L"KwSet", bad, L"Set", L"1"), 0);
        EXPECT_EQ(Write(L"KwSet", L"Choose", bad, L"1"), 0);
    }
    EXPECT_EQ(fixture_.FileContent(), original);
}

TEST_F(DocumentWriter, ASymbolicLinkStaysALinkAndItsTargetIsReplaced) {
    const auto target = fixture_.Folder().Path() / "elsewhere" / "real.xml";
    testing::WriteTextFile(target, "<Config><KwSet><Choose Set='0'/></KwSet></Config>");
    std::filesystem::create_directories(fixture_.Locations().programDir);
    // A relative link from the program folder to a file outside it.
    std::filesystem::create_symlink("../elsewhere/real.xml", fixture_.DocumentPath());
    fixture_.Reopen();
    EXPECT_EQ(Write(L"KwSet", L"Choose", L"Set", L"1"), 1);
    // The link itself is untouched, the target file holds the new value, and the folder still has
    // only the link.
    EXPECT_TRUE(std::filesystem::is_symlink(fixture_.DocumentPath()));
    EXPECT_EQ(std::filesystem::read_symlink(fixture_.DocumentPath()), "../elsewhere/real.xml");
    EXPECT_NE(testing::ReadTextFile(target)->find("Set=\"1\""), std::string::npos);
    EXPECT_EQ(FilesInProgramFolder(), 1u);
}

TEST_F(DocumentWriter, TheFileKeepsItsPermissions) {
    fixture_.Open("<Config/>");
    // Each mode is set before its write and must be the same after it; even 0444 expects the write
    // to succeed.
    for (const auto mode : {std::filesystem::perms(0640), std::filesystem::perms(0600),
                            std::filesystem::perms(0444)}) {
        std::filesystem::permissions(fixture_.DocumentPath(), mode);
        EXPECT_EQ(Write(L"KwSet", L"Choose", L"Set", L"1"), 1);
        EXPECT_EQ(std::filesystem::status(fixture_.DocumentPath()).permissions(), mode);
    }
}

// Faults the real file system cannot be made to show on demand, on the
// in-memory one: the save fails whole, and the next save after the fault
// starts from the file again.
TEST(DocumentWriterFaults, AFailedSaveReturnsZeroAndLeavesTheOldFile) {
    const std::filesystem::path program = "/opt/palmkey";
    const std::filesystem::path document = program / "Palmkey.xml";
    const std::string original = "<Config><KwSet><Choose Set=\"0\"/></KwSet></Config>";
    struct Case {
        const char* fault;
        std::function<void(FakeFiles&)> cause;
        std::function<void(FakeFiles&)> clear;
    };
    // FillDiskAfter lets original.size() + 10 bytes be written, and the 500-character value makes
    // the new text longer than that, so the save stops part-way.
    const std::vector<Case> cases = {
        {"a disk that fills up half-way",
         [&](FakeFiles& files) { files.FillDiskAfter(original.size() + 10); },
         [](FakeFiles& files) { files.FillDiskAfter(std::nullopt); }},
        {"a refused rename", [](FakeFiles& files) { files.RefuseRenames(true); },
         [](FakeFiles& files) { files.RefuseRenames(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        FakeFiles files;
        files.AddFile(document, original);
        ConfigDocument doc = OpenDelivered(files, program);

        c.cause(files);
        EXPECT_EQ(
            WriteConfigValue(doc, L"KwRes", L"Prompt", L"Print", std::wstring(500, L'x').c_str()),
            0);
        // After either fault the file still holds exactly the original text.
        EXPECT_EQ(files.Content(document), original);

        c.clear(files);
        EXPECT_EQ(WriteConfigValue(doc, L"KwSet", L"Choose", L"Set", L"1"), 1);
        // No Prompt after the next save shows the failed write's change was not carried into later
        // writes, each of which starts from the file.
        EXPECT_EQ(files.Content(document)->find("Prompt"), std::string::npos);
        EXPECT_EQ(Number(OpenAgain(doc), L"KwSet", L"Choose", L"Set"), 1);
    }
}

// Only a document that does not exist may be made from nothing: one that is
// there but cannot be used would lose every value it holds, and one the
// caller may not write stays locked.
TEST(DocumentWriterFaults, ADocumentThatIsThereButCannotBeUsedIsNeverReplaced) {
    const std::filesystem::path program = "/opt/palmkey";
    const std::filesystem::path document = program / "Palmkey.xml";
    const std::string readable = "<Config><KwSet><Choose Set=\"0\"/></KwSet></Config>";
    std::string tooComplex = "<Config><Many";
    // <= runs CONFIG_ELEMENT_MAX_ATTRIBUTES + 1 times, one attribute past the limit.
    for (std::size_t index = 0; index <= CONFIG_ELEMENT_MAX_ATTRIBUTES; ++index) {
        tooComplex += " a" + std::to_string(index) + "='x'";
    }
    tooComplex += "/></Config>";
    struct Case {
        const char* what;
        std::string content;
        std::function<void(FakeFiles&)> make;
    };
    // The too-large case pads a readable document past CONFIG_DOCUMENT_MAX_BYTES with spaces; the
    // too-complex case uses the attributes built above.
    const std::vector<Case> cases = {
        {"unreadable", readable, [&](FakeFiles& files) { files.SetUnreadable(document, true); }},
        {"write-protected", readable,
         [&](FakeFiles& files) { files.SetWriteProtected(document, true); }},
        {"too large", readable + std::string(CONFIG_DOCUMENT_MAX_BYTES, ' '), [](FakeFiles&) {}},
        {"too complex", tooComplex, [](FakeFiles&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFiles files;
        files.AddFile(document, c.content);
        c.make(files);
        ConfigDocument doc = OpenDelivered(files, program);
        EXPECT_EQ(WriteConfigValue(doc, L"KwSet", L"Choose", L"Set", L"1"), 0);
        // Content unchanged and no replacement counted: no save was made for any of these
        // documents.
        EXPECT_EQ(files.Content(document), c.content);
        EXPECT_EQ(files.Replacements(), 0);
    }

    FakeFiles files;
    // A special file in the document's place is refused the same way.
    files.AddSpecial(document);
    ConfigDocument special = OpenDelivered(files, program);
    EXPECT_EQ(WriteConfigValue(special, L"KwSet", L"Choose", L"Set", L"1"), 0);
    EXPECT_EQ(files.Replacements(), 0);

    FakeFiles empty;
    empty.AddFolder(program);
    // Only the folder exists and the document is absent, so this write may create it.
    ConfigDocument missing = OpenDelivered(empty, program);
    EXPECT_EQ(WriteConfigValue(missing, L"KwSet", L"Choose", L"Set", L"1"), 1)
        << "a document that does not exist is made";
}

TEST_F(DocumentWriter, AFolderThatIsGoneMakesTheSaveFail) {
    fixture_.Open("<Config/>");
    // With the program folder gone the save fails, and a document that was never opened also
    // returns 0.
    std::filesystem::remove_all(fixture_.Locations().programDir);
    EXPECT_EQ(Write(L"KwSet", L"Choose", L"Set", L"1"), 0);
    ConfigDocument neverOpened;
    EXPECT_EQ(WriteConfigValue(neverOpened, L"KwSet", L"Choose", L"Set", L"1"), 0);
}

}  // namespace
}  // namespace zan::config
