/*
 * Checks how values are read from a configuration document that DocumentFixture writes to disk and
 * opens. Each test hands document text to fixture_.Open, then reads through Number and Text, which
 * wrap ReadConfigNumber and ReadConfigText and turn a target the read left alone into
 * std::nullopt. The cases cover which root, section and key element are examined, the number rule,
 * entities and codesets, documents that fail to parse or pass the limits, and things other than a
 * regular file at the document's path. Reopen parses the file again into the same document, so a
 * change on disk is seen only after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/config_document.h"
#include "document_access.h"
#include "document_fixture.h"

namespace zan::config {
namespace {

using testing::DocumentFixture;

// No test document stores this value, so finding it after a read means the read left the target as
// it was.
constexpr std::int32_t UNTOUCHED = -12345;

std::optional<std::int32_t> Number(const ConfigDocument& doc, const std::wstring& section,
                                   const std::wstring& key, const std::wstring& attribute) {
    std::int32_t value = UNTOUCHED;
    // Every read here must return 1 even when nothing is found, so whether a value was found is
    // judged only by whether the sentinel was overwritten.
    EXPECT_EQ(ReadConfigNumber(doc, section, key, attribute, value), 1);
    return value == UNTOUCHED ? std::nullopt : std::optional(value);
}

std::optional<std::wstring> Text(const ConfigDocument& doc, const std::wstring& section,
                                 const std::wstring& key, const std::wstring& attribute) {
    // Starts empty; ReadConfigText only assigns when it finds a value, so an absent attribute
    // leaves std::nullopt.
    std::optional<std::wstring> value;
    EXPECT_EQ(ReadConfigText(doc, section, key, attribute, value), 1);
    return value;
}

// Google Test builds a new fixture object for each test, so every test starts with its own
// document and file.
class DocumentReader : public ::testing::Test {
protected:
    DocumentFixture fixture_;
};

// The root's name is not checked: sections are looked up under whatever the first element is
// called.
TEST_F(DocumentReader, RootMayHaveAnyName) {
    const auto& doc =
        fixture_.Open("<Anything><KwSet><Choose Set='1' Name='x'/></KwSet></Anything>");
    EXPECT_EQ(Number(doc, L"KwSet", L"Choose", L"Set"), 1);
    EXPECT_EQ(Text(doc, L"KwSet", L"Choose", L"Name"), L"x");
}

// The declaration and comment are skipped, so First becomes the root; the later Config is never
// searched, and its Set stays unseen even though the text parses.
TEST_F(DocumentReader, OnlyTheFirstTopLevelElementIsTheRoot) {
    const auto& doc = fixture_.Open(
        "<?xml version='1.0' ?><!-- note --><First/><Config><KwSet><Choose Set='1'/></KwSet>"
        "</Config>");
    EXPECT_EQ(Number(doc, L"KwSet", L"Choose", L"Set"), std::nullopt);
}

// Three rules at once: the Other section is never consulted, a number comes from the last KwRes
// that holds a valid one, and a text comes only from the first KwRes, so Prompt, present only in
// the second, reads as absent.
TEST_F(DocumentReader, NumbersTakeTheLastSectionTextsOnlyTheFirst) {
    const auto& doc = fixture_.Open(
        "<Config>"
        "<KwRes><VolOffSet VolUp='3' VolDn='4'/><Title name='first'/></KwRes>"
        "<Other><VolOffSet VolUp='99'/></Other>"
        "<KwRes><VolOffSet VolUp='5' VolDn='x'/><Title name='second'/>"
        "<Prompt Print='later only'/></KwRes>"
        "</Config>");
    // 5 comes from the second KwRes and overrides the 3 in the first.
    EXPECT_EQ(Number(doc, L"KwRes", L"VolOffSet", L"VolUp"), 5);
    // The later section's value is no number, so the earlier one stands.
    EXPECT_EQ(Number(doc, L"KwRes", L"VolOffSet", L"VolDn"), 4);
    EXPECT_EQ(Text(doc, L"KwRes", L"Title", L"name"), L"first");
    EXPECT_EQ(Text(doc, L"KwRes", L"Prompt", L"Print"), std::nullopt);
}

// With two Title elements the first wins; with two Img elements the first has no Num, and the
// later Num='12' is never looked at.
TEST_F(DocumentReader, OnlyTheFirstKeyElementOfANameIsExamined) {
    const auto& doc = fixture_.Open(
        "<Config><KwRes><Title name='one'/><Title name='two'/>"
        "<Img/><Img Num='12'/></KwRes></Config>");
    EXPECT_EQ(Text(doc, L"KwRes", L"Title", L"name"), L"one");
    EXPECT_EQ(Number(doc, L"KwRes", L"Img", L"Num"), std::nullopt);
}

// Section, key and attribute names all match case-sensitively; a lower-case first letter in any of
// them misses.
TEST_F(DocumentReader, NamesAreComparedExactly) {
    const auto& doc = fixture_.Open("<Config><KwSet><Choose Set='1'/></KwSet></Config>");
    EXPECT_EQ(Number(doc, L"kwset", L"Choose", L"Set"), std::nullopt);
    EXPECT_EQ(Number(doc, L"KwSet", L"choose", L"Set"), std::nullopt);
    EXPECT_EQ(Number(doc, L"KwSet", L"Choose", L"set"), std::nullopt);
}

// Traced case by case: '+7' and '  12' accept a sign and leading blanks, '15px' stops at the first
// non-digit, 'x1' and '' have no leading digit, 2147483648 is one past INT32_MAX and is rejected,
// while -2147483648 is exactly INT32_MIN and fits.
TEST_F(DocumentReader, NumbersFollowThePercentDRule) {
    const auto& doc = fixture_.Open(
        "<Config><S><K plus='+7' blanks='  12' trailing='15px' letter='x1' big='2147483648' "
        "least='-2147483648' empty=''/></S></Config>");
    EXPECT_EQ(Number(doc, L"S", L"K", L"plus"), 7);
    EXPECT_EQ(Number(doc, L"S", L"K", L"blanks"), 12);
    EXPECT_EQ(Number(doc, L"S", L"K", L"trailing"), 15);
    EXPECT_EQ(Number(doc, L"S", L"K", L"letter"), std::nullopt);
    EXPECT_EQ(Number(doc, L"S", L"K", L"big"), std::nullopt);
    EXPECT_EQ(Number(doc, L"S", L"K", L"least"), INT32_MIN);
    EXPECT_EQ(Number(doc, L"S", L"K", L"empty"), std::nullopt);
}

TEST_F(DocumentReader, MissingPartsLeaveTheTargetAlone) {
    const auto& doc = fixture_.Open("<Config><KwRes><Title name='t'/></KwRes></Config>");
    // The lookups miss at the section, then the key element, then the attribute.
    EXPECT_EQ(Number(doc, L"Missing", L"Title", L"name"), std::nullopt);
    EXPECT_EQ(Number(doc, L"KwRes", L"Missing", L"name"), std::nullopt);
    EXPECT_EQ(Text(doc, L"KwRes", L"Title", L"missing"), std::nullopt);
    // The caller's previous text is not replaced by an absent value.
    std::optional<std::wstring> previous = L"kept";
    // The return is ignored here; only the untouched target matters.
    ReadConfigText(doc, L"KwRes", L"Missing", L"name", previous);
    EXPECT_EQ(previous, L"kept");
}

TEST_F(DocumentReader, EntitiesAndEmptyTextsReadAsWritten) {
    const auto& doc = fixture_.Open(
        "<Config><KwRes><Prompt Print='a &amp; &lt;b&gt; &quot;c&quot;' Vlome=''/></KwRes>"
        "</Config>");
    // Entities are decoded on reading, and an empty attribute is an empty text rather than an
    // absent one, unlike the number rule, where '' reads as no value.
    EXPECT_EQ(Text(doc, L"KwRes", L"Prompt", L"Print"), L"a & <b> \"c\"");
    EXPECT_EQ(Text(doc, L"KwRes", L"Prompt", L"Vlome"), L"");
}

TEST_F(DocumentReader, ChineseTextSurvivesUnderAUtf8Locale) {
    const auto& doc =
        fixture_.Open("<Config><KwRes><ImgStr Str0='音量+' Str11='自定义程序'/></KwRes></Config>");
    EXPECT_EQ(Text(doc, L"KwRes", L"ImgStr", L"Str0"), L"音量+");
    EXPECT_EQ(Text(doc, L"KwRes", L"ImgStr", L"Str11"), L"自定义程序");
}

TEST_F(DocumentReader, TextComesBackThroughTheLocalesCodeset) {
    const auto& doc = fixture_.Open("<Config><KwRes><Title name='Grüße 音量'/></KwRes></Config>");
    struct Case {
        const char* codeset;
        std::wstring expected;
    };
    // Characters the codeset cannot hold come back as '?': ISO-8859-1 keeps ü and ß but loses both
    // CJK characters, GBK keeps ü and the CJK pair but not ß, and UTF-8 keeps everything.
    for (const Case& c : {Case{"ISO-8859-1", L"Grüße ??"}, Case{"GBK", L"Grü?e 音量"},
                          Case{"UTF-8", L"Grüße 音量"}}) {
        std::optional<std::wstring> value;
        ReadConfigTextInCodeset(doc, L"KwRes", L"Title", L"name", value, c.codeset);
        EXPECT_EQ(value, c.expected) << c.codeset;
    }
}

TEST_F(DocumentReader, InvalidUtf8InTheFileIsReadWithoutHarm) {
    const auto& doc = fixture_.Open("<Config><KwRes><Title name='a\xFF\xC3z'/></KwRes></Config>");
    // 0xFF never occurs in UTF-8, and 0xC3 starts a two-byte sequence that 'z' does not continue,
    // so each bad byte becomes one U+FFFD and 'z' is kept.
    EXPECT_EQ(Text(doc, L"KwRes", L"Title", L"name"), L"a\uFFFD\uFFFDz");
}

TEST_F(DocumentReader, ADocumentThatDoesNotParseIsEmpty) {
    // In turn: an element left open, an XML declaration after the root, a duplicate attribute, and
    // text with no markup; each makes the whole document read as empty, not just the bad part.
    for (const char* broken :
         {"<Config><KwSet><Choose Set='1'/></KwSet><KwRes>",
          "<Config><KwSet><Choose Set='1'/>"
          "</KwSet></Config><?xml version='1.0'?>",
          "<Config><KwSet><Choose Set='1' Set='2'/></KwSet></Config>", "not xml at all"}) {
        const auto& doc = fixture_.Open(broken);
        EXPECT_EQ(Number(doc, L"KwSet", L"Choose", L"Set"), std::nullopt) << broken;
    }
}

TEST_F(DocumentReader, NoFileAndNoElementsMeanNoValues) {
    ConfigDocument neverOpened;
    EXPECT_EQ(Number(neverOpened, L"KwSet", L"Choose", L"Set"), std::nullopt);
    EXPECT_EQ(Text(neverOpened, L"KwRes", L"Title", L"name"), std::nullopt);

    // Reopen with no file on disk still leaves a document object, as the ASSERT checks, yet it
    // yields no values.
    const auto& missing = fixture_.Reopen();
    ASSERT_NE(missing.document, nullptr);
    EXPECT_EQ(Number(missing, L"KwSet", L"Choose", L"Set"), std::nullopt);

    // Only a declaration and a comment, so there is no element to serve as root.
    const auto& empty = fixture_.Open("<?xml version='1.0'?><!-- nothing -->");
    EXPECT_EQ(Text(empty, L"KwRes", L"Title", L"name"), std::nullopt);
}

TEST_F(DocumentReader, SomethingOtherThanAFileInItsPlaceReadsAsNoDocument) {
    fixture_.Open("<Config/>");
    std::filesystem::remove(fixture_.DocumentPath());
    // A FIFO at the document's path, then a directory; both read as no document.
    ASSERT_EQ(::mkfifo(fixture_.DocumentPath().c_str(), 0600), 0);
    EXPECT_EQ(Number(fixture_.Reopen(), L"KwSet", L"Choose", L"Set"), std::nullopt);
    std::filesystem::remove(fixture_.DocumentPath());
    std::filesystem::create_directory(fixture_.DocumentPath());
    EXPECT_EQ(Number(fixture_.Reopen(), L"KwSet", L"Choose", L"Set"), std::nullopt);
}

// A document larger than memory ended the service, and 80,000 attributes on
// one element kept its main thread parsing for 15 s: past the limits a
// document reads as empty, and the state says why for the log.
TEST_F(DocumentReader, ADocumentPastTheLimitsReadsAsEmptyAndSaysWhy) {
    const std::string head = "<Config><KwSet><Choose Set='1'/></KwSet>";
    // Builds exactly size bytes by filling a comment with spaces: head is 40 bytes, '<!--' is 4
    // and the tail is 12, so padded(1000) holds 944 spaces.
    const auto padded = [&](std::size_t size) {
        std::string text = head + "<!--";
        text.append(size - text.size() - std::string("--></Config>").size(), ' ');
        return text + "--></Config>";
    };
    // Attribute names a0, a1, ... are all distinct, so only the count limit applies; with where ==
    // "comment" the same element sits inside a comment, where it is not markup.
    const auto attributes = [&](std::size_t count, const std::string& where) {
        std::string element = "<Many";
        for (std::size_t index = 0; index < count; ++index) {
            element += " a" + std::to_string(index) + "='x'";
        }
        element += "/>";
        return where == "comment" ? head + "<!--" + element + "--></Config>"
                                  : head + element + "</Config>";
    };
    struct Case {
        std::string what;
        std::string text;
        ConfigDocumentState state;
    };
    // The '=' row checks that '=' and '>' inside quoted values are counted neither as attributes
    // nor as tag ends; the last row is head without its closing tag.
    const Case cases[] = {
        {"at the size limit", padded(CONFIG_DOCUMENT_MAX_BYTES), ConfigDocumentState::Parsed},
        {"one byte over", padded(CONFIG_DOCUMENT_MAX_BYTES + 1), ConfigDocumentState::TooLarge},
        {"attributes at the limit", attributes(CONFIG_ELEMENT_MAX_ATTRIBUTES, "element"),
         ConfigDocumentState::Parsed},
        {"one attribute over", attributes(CONFIG_ELEMENT_MAX_ATTRIBUTES + 1, "element"),
         ConfigDocumentState::TooComplex},
        {"many in a comment", attributes(CONFIG_ELEMENT_MAX_ATTRIBUTES * 2, "comment"),
         ConfigDocumentState::Parsed},
        {"'=' in values", head + "<Path v='" + std::string(1000, '=') + "' w=\"a>b=c\"/></Config>",
         ConfigDocumentState::Parsed},
        {"not well-formed", head, ConfigDocumentState::Malformed},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const auto& doc = fixture_.Open(row.text);
        EXPECT_EQ(doc.state, row.state);
        // Only a Parsed document gives the Set value and an empty description; every other state
        // must describe itself for the log.
        const bool parsed = row.state == ConfigDocumentState::Parsed;
        EXPECT_EQ(Number(doc, L"KwSet", L"Choose", L"Set"),
                  parsed ? std::optional(1) : std::nullopt);
        EXPECT_EQ(DescribeConfigDocumentState(doc.state).empty(), parsed);
    }
    // Removing the file gives Absent, and a FIFO in its place gives NotRegular.
    std::filesystem::remove(fixture_.DocumentPath());
    EXPECT_EQ(fixture_.Reopen().state, ConfigDocumentState::Absent);
    ASSERT_EQ(::mkfifo(fixture_.DocumentPath().c_str(), 0600), 0);
    EXPECT_EQ(fixture_.Reopen().state, ConfigDocumentState::NotRegular);
}

TEST_F(DocumentReader, OpeningAgainReplacesTheDocument) {
    // doc refers to the fixture's document, so Reopen changes what it reads: the new file content
    // stays unseen until then, and afterwards its value replaces the old one.
    auto& doc = fixture_.Open("<Config><KwSet><Choose Set='1'/></KwSet></Config>");
    fixture_.SetFileContent("<Config><KwSet><Choose Set='2'/></KwSet></Config>");
    EXPECT_EQ(Number(doc, L"KwSet", L"Choose", L"Set"), 1);
    fixture_.Reopen();
    EXPECT_EQ(Number(doc, L"KwSet", L"Choose", L"Set"), 2);
}

}  // namespace
}  // namespace zan::config
