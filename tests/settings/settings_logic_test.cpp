// The settings program's mapping between the document and the dialog's rows,
// on real documents in a scratch folder: counts and their bounds, stored
// codes and selections, and the exact sequence of values one OK writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "case_name.h"
#include "config_value_writer.h"
#include "dialog_texts.h"
#include "key_assignments.h"
#include "platform/fake_files.h"
#include "platform/fake_window_system.h"
#include "reload_notice.h"
#include "settings_test_documents.h"

namespace {

using namespace zan::settings;
using settings_test::CustomRow;
using settings_test::Document;
using settings_test::DocumentParts;
using settings_test::TextList;

class SettingsLogicTest : public ::testing::Test {
protected:
    ConfigDocument Open(const DocumentParts& parts) const { return folder_.Open(Document(parts)); }
    settings_test::ProgramFolder folder_;
};

// The resources section is written with counted elements: a Num attribute plus numbered texts,
// built here by TextList. Each dialog list must come back with as many entries as its count, in
// order, as wide strings.
TEST_F(SettingsLogicTest, DialogTextsAreReadFromTheResourcesSection) {
    DocumentParts parts;
    parts.resources =
        "<Title name=\"Keys\"/>"
        "<BackgroundImg TitlePath=\"t.bmp\" DefaultPath=\"d.png\"/>" +
        TextList("Img", 2, "p", "Path") + TextList("ImgStr", 3, "Entry") +
        TextList("RadioStr", 2, "Mode") + TextList("StaticStr", 7, "Key") +
        "<ButtonStr Num=\"2\" Str0=\"Cancel\" Str1=\"OK\"/>";
    // ReadDialogTexts fills every field of DialogTexts from the one opened document; nothing else
    // is read.
    const DialogTexts texts = ReadDialogTexts(Open(parts));
    EXPECT_EQ(texts.windowTitle, L"Keys");
    EXPECT_EQ(texts.titlePicturePath, L"t.bmp");
    EXPECT_EQ(texts.defaultPicturePath, L"d.png");
    EXPECT_EQ(texts.entryPicturePaths, (std::vector<std::wstring>{L"p 1", L"p 2"}));
    EXPECT_EQ(texts.entryTexts, (std::vector<std::wstring>{L"Entry 1", L"Entry 2", L"Entry 3"}));
    EXPECT_EQ(texts.radioTexts, (std::vector<std::wstring>{L"Mode 1", L"Mode 2"}));
    // Only the length and the last label are checked, which is enough to show that all seven
    // numbered texts were reached.
    EXPECT_EQ(texts.labelTexts.size(), 7u);
    EXPECT_EQ(texts.labelTexts.back(), L"Key 7");
    EXPECT_EQ(texts.buttonTexts, (std::vector<std::wstring>{L"Cancel", L"OK"}));
}

// Missing elements must not fail the read: a missing single text becomes an empty string, and a
// missing counted element becomes an empty list.
TEST_F(SettingsLogicTest, AbsentTextsAreEmptyAndAbsentCountsGiveNoLists) {
    DocumentParts parts;
    // A count without its texts still makes the list; each text is empty.
    parts.resources = "<ImgStr Num=\"2\"/>";
    const DialogTexts texts = ReadDialogTexts(Open(parts));
    EXPECT_EQ(texts.windowTitle, L"");
    EXPECT_EQ(texts.titlePicturePath, L"");
    EXPECT_TRUE(texts.entryPicturePaths.empty());
    EXPECT_EQ(texts.entryTexts, (std::vector<std::wstring>{L"", L""}));
    EXPECT_TRUE(texts.radioTexts.empty());
    EXPECT_TRUE(texts.labelTexts.empty());
    EXPECT_TRUE(texts.buttonTexts.empty());
}

// One row of the bounds table. The text in stored is written verbatim as the Num of all six
// counted elements at once.
struct CountCase {
    const char* what;
    const char* stored;
    std::size_t listSize;  // entries, pictures, captions
    int rowCount;          // ComboboxEx
    // Lets gtest print a failing row by its description; CaseName uses the same description to
    // name each instance.
    friend void PrintTo(const CountCase& row, std::ostream* out) { *out << row.what; }
};

class BoundedCountTest : public ::testing::TestWithParam<CountCase> {
protected:
    settings_test::ProgramFolder folder_;
};

TEST_P(BoundedCountTest, EveryCountIsBoundedBeforeAnythingIsSizedByIt) {
    const CountCase& c = GetParam();
    // The quotes are built in, so a non-numeric value such as "many" still reaches the reader as
    // attribute text.
    const std::string num = std::string(" Num=\"") + c.stored + "\"";
    DocumentParts parts;
    parts.resources = "<Img" + num + "/><ImgStr" + num + "/><RadioStr" + num + "/><StaticStr" +
                      num + "/><ButtonStr" + num + "/><ComboboxEx" + num + "/>";
    const ConfigDocument doc = folder_.Open(Document(parts));
    const DialogTexts texts = ReadDialogTexts(doc);
    // All five text lists share one cap, so each is compared with the same expected length.
    for (const auto* list : {&texts.entryPicturePaths, &texts.entryTexts, &texts.radioTexts,
                             &texts.labelTexts, &texts.buttonTexts}) {
        EXPECT_EQ(list->size(), c.listSize);
    }
    // The ComboboxEx count sizes the key rows and has a lower cap than the lists: 8 stored gives 7
    // rows but 8 texts.
    EXPECT_EQ(ReadKeyRowCount(doc), c.rowCount);
}

// Worked bounds: zero, negatives and text give 0. 256 is kept, while 257 and 2147483647 are cut to
// 256 for lists and 7 for rows. 99999999999 does not fit in 32 bits, so it reads as 0 rather than
// being cut to the cap.
INSTANTIATE_TEST_SUITE_P(Table, BoundedCountTest,
                         ::testing::Values(CountCase{"zero", "0", 0, 0},
                                           CountCase{"negative", "-5", 0, 0},
                                           CountCase{"most negative", "-2147483648", 0, 0},
                                           CountCase{"five", "5", 5, 5},
                                           CountCase{"seven", "7", 7, 7},
                                           CountCase{"eight rows have seven controls", "8", 8, 7},
                                           CountCase{"at the list limit", "256", 256, 7},
                                           CountCase{"past the list limit", "257", 256, 7},
                                           CountCase{"largest 32-bit", "2147483647", 256, 7},
                                           CountCase{"beyond 32 bits", "99999999999", 0, 0},
                                           CountCase{"not a number", "many", 0, 0}),
                         CaseName<CountCase>);

TEST_F(SettingsLogicTest, AbsentModeAndRowCountGiveDefaultModeAndNoRows) {
    DocumentParts parts;
    // An empty mode part leaves the document without a mode element.
    parts.mode = "";
    const ConfigDocument doc = Open(parts);
    EXPECT_EQ(ReadAssignMode(doc), 0);
    EXPECT_EQ(ReadKeyRowCount(doc), 0);
    // With no rows counted, no assignments are read, even when the list has 12 entries.
    EXPECT_TRUE(ReadKeyAssignments(doc, ReadKeyRowCount(doc), 12).empty());
    // A document that was never opened must give the same defaults as one that lacks the elements.
    ConfigDocument missing;
    EXPECT_EQ(ReadAssignMode(missing), 0);
    EXPECT_EQ(ReadKeyRowCount(missing), 0);
}

// Stored Combination codes are 1-based. Code 1 selects entry 0 and code 12 selects entry 11 of 12.
// Codes 13, 0 and -1, a missing Combination (Key6) and non-numeric text all leave the row
// unselected.
TEST_F(SettingsLogicTest, StoredCodesSelectTheirEntryAndOnlyTheProgramEntryKeepsAPath) {
    DocumentParts parts;
    parts.customRows = CustomRow(1, "1") + CustomRow(2, "12", "/usr/bin/xcalc") +
                       CustomRow(3, "13", "/usr/bin/ignored") + CustomRow(4, "0") +
                       CustomRow(5, "-1") + "<Key6 ExePath=\"/opt/x\"/>" + CustomRow(7, "seven");
    const auto rows = ReadKeyAssignments(Open(parts), 7, 12);
    ASSERT_EQ(rows.size(), 7u);
    const std::vector<std::optional<int>> selections = {
        0, 11, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    for (std::size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(rows[row].selection, selections[row]) << "row " << row + 1;
    }
    EXPECT_EQ(rows[1].programPath, L"/usr/bin/xcalc");
    // With 12 entries, selection 11 counts as the program entry and selection 0 does not; this
    // decides whether a row's path is shown.
    EXPECT_TRUE(SelectsProgram(rows[1].selection, 12));
    EXPECT_FALSE(SelectsProgram(rows[0].selection, 12));
    EXPECT_EQ(rows[5].programPath, L"/opt/x") << "read as stored; shown only on the program entry";
    // An unselected row in an empty list has no program entry to match.
    EXPECT_FALSE(SelectsProgram(std::nullopt, 0)) << "an empty list has no program entry";
}

// EntryForCode maps code c to entry c-1 only when 1 <= c <= count. The 32-bit extremes check that
// out-of-range codes give no selection at the edges of int32 too.
TEST(EntryForCodeTest, CodesOutsideTheListSelectNothing) {
    EXPECT_EQ(EntryForCode(1, 12), 0);
    EXPECT_EQ(EntryForCode(12, 12), 11);
    for (const std::int32_t code : {0, -1, 13, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(EntryForCode(code, 12), std::nullopt) << code;
    }
    EXPECT_EQ(EntryForCode(1, 0), std::nullopt);
}

// The first value is the mode flag, "1" for true. Then each row writes ExePath before Combination.
// Row {0, path} writes "0" for the path because entry 0 is not the program entry, then code "1".
// An unselected row writes "0" and "0". A program selection with an empty path still writes "" and
// code "12".
TEST(AssignmentWritesTest, ModeFirstThenEachRowsPathBeforeItsCode) {
    const std::vector<KeyAssignment> rows = {
        {0, L"/usr/bin/kept-but-not-selected"},
        {11, L"/usr/bin/xcalc"},
        {std::nullopt, L""},
        {11, L""},  // the chooser was closed without a choice
    };
    const std::vector<ConfigValue> expected = {
        {L"KwSet", L"Choose", L"Set", L"1"},
        {L"PalmkeyCustom", L"Key1", L"ExePath", L"0"},
        {L"PalmkeyCustom", L"Key1", L"Combination", L"1"},
        {L"PalmkeyCustom", L"Key2", L"ExePath", L"/usr/bin/xcalc"},
        {L"PalmkeyCustom", L"Key2", L"Combination", L"12"},
        {L"PalmkeyCustom", L"Key3", L"ExePath", L"0"},
        {L"PalmkeyCustom", L"Key3", L"Combination", L"0"},
        {L"PalmkeyCustom", L"Key4", L"ExePath", L""},
        {L"PalmkeyCustom", L"Key4", L"Combination", L"12"},
    };
    EXPECT_EQ(AssignmentWrites(true, rows, 12), expected);
    const auto defaultMode = AssignmentWrites(false, rows, 12);
    // False writes mode "0" but still writes every row after it.
    EXPECT_EQ(defaultMode.front().value, L"0");
    EXPECT_EQ(defaultMode.size(), expected.size()) << "default mode still saves every row";
    // The count is always 1 + 2 per row: 7 rows give 15 and no rows give 1.
    EXPECT_EQ(AssignmentWrites(true, std::vector<KeyAssignment>(7), 12).size(), 15u);
    EXPECT_EQ(AssignmentWrites(true, {}, 12).size(), 1u);
}

// Writes through the document writer, and fails one write as a disk that
// fills or a lock does: persistently (every later save fails too) or once.
class FailingWriter : public ConfigValueWriter {
public:
    // failingWrite is the 1-based position of the failing call; 0 never matches, because asked
    // already holds at least one value when it is compared.
    FailingWriter(zan::FakeFiles& files, std::size_t failingWrite, bool faultStays)
        : files_(files), failingWrite_(failingWrite), faultStays_(faultStays) {}
    bool Write(ConfigDocument& doc, const ConfigValue& value) override {
        // Recorded before anything else, so asked also counts the failing call, which lets the
        // test check that nothing follows it.
        asked.push_back(value);
        if (asked.size() != failingWrite_) {
            return real_.Write(doc, value);
        }
        if (!faultStays_) {
            return false;
        }
        // Refusing renames makes this save and every later one fail inside the real writer,
        // including any attempt to put the old file back. The refusal is never lifted here.
        files_.RefuseRenames(true);
        return real_.Write(doc, value);
    }
    std::vector<ConfigValue> asked;

private:
    zan::FakeFiles& files_;
    std::size_t failingWrite_;
    bool faultStays_;
    DocumentValueWriter real_;
};

// Before means the file is byte for byte as it was, or still absent. FirstThree means the mode and
// row 1's two values are stored but row 2's are not. Complete means every value is stored.
enum class FileAfter { Before, FirstThree, Complete };

struct SaveCase {
    const char* what;
    bool fileBefore;
    std::size_t failingWrite;  // 1-based; 0: none
    bool faultStays;
    SaveResult result;
    // The number of Write calls expected, the failing one included.
    std::size_t asked;
    FileAfter file;
    friend void PrintTo(const SaveCase& row, std::ostream* out) { *out << row.what; }
};

class WriteInOrderTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(WriteInOrderTest, StopsAtTheFirstFailureAndLeavesTheOldFileWhereItCan) {
    const SaveCase& c = GetParam();
    const std::filesystem::path program = "/opt/palmkey";
    const std::filesystem::path document = program / "Palmkey.xml";
    DocumentParts parts;
    parts.mode = "<Choose Set=\"0\"/>";
    // The old file holds mode 0 and codes 3 and 4. The new values differ from these ("1", "6",
    // "0"), so each check can tell new data from old.
    parts.customRows = CustomRow(1, "3") + CustomRow(2, "4");
    const std::string original = Document(parts);
    zan::FakeFiles files;
    files.AddFolder(program);
    if (c.fileBefore) {
        files.AddFile(document, original);
    }
    ConfigDocument doc(files);
    OpenConfigDocument(doc, std::wstring(DOCUMENT_FILE_NAME), std::wstring(DOCUMENT_FOLDER),
                       std::wstring(DOCUMENT_RELATIVE_PATH), true, {program, "/home/t/.config"});
    // Seven rows with only row 1 selected: entry 5 is written as code 6, and the rows give 15
    // values in all.
    std::vector<KeyAssignment> rows(7);
    rows[0].selection = 5;
    const auto values = AssignmentWrites(true, rows, 12);

    FailingWriter writer(files, c.failingWrite, c.faultStays);
    const WriteOutcome outcome = WriteInOrder(writer, doc, values);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(writer.asked.size(), c.asked) << "nothing is tried after the failure";
    // written counts only the writes that succeeded: one fewer than the failing position, or all
    // 15.
    EXPECT_EQ(outcome.written, c.failingWrite == 0 ? values.size() : c.failingWrite - 1);

    const std::optional<std::string> after = files.Content(document);
    // The file may be absent afterwards only in a Before case, where it never existed.
    ASSERT_TRUE(after.has_value() || c.file == FileAfter::Before);
    // Lifts the rename refusal and reopens the document from the fake files, so each check sees
    // what is on disk rather than what doc holds in memory.
    const auto stored = [&](const ConfigValue& value) {
        files.RefuseRenames(false);
        ConfigDocument reread(files);
        OpenConfigDocument(reread, std::wstring(DOCUMENT_FILE_NAME), std::wstring(DOCUMENT_FOLDER),
                           std::wstring(DOCUMENT_RELATIVE_PATH), true,
                           {program, "/home/t/.config"});
        std::optional<std::wstring> text;
        ReadConfigText(reread, value.section, value.key, value.attribute, text);
        return text;
    };
    switch (c.file) {
        case FileAfter::Before:
            EXPECT_EQ(after, c.fileBefore ? std::optional(original) : std::nullopt)
                << "byte for byte as before the first write";
            break;
        case FileAfter::FirstThree:
            EXPECT_EQ(stored(values[0]), L"1");
            EXPECT_EQ(stored(values[1]), L"0");
            EXPECT_EQ(stored(values[2]), L"6") << "row 1's code, saved before the failure";
            // values[4] is Key2's Combination "0", while the old file held "4" there.
            EXPECT_NE(stored(values[4]), values[4].value) << "row 2 was never written";
            break;
        case FileAfter::Complete:
            for (const ConfigValue& value : values) {
                EXPECT_EQ(stored(value), value.value);
            }
            break;
    }
}

// Write 1 is the mode, writes 2 and 3 are row 1, and write 4 is row 2's ExePath. When the fault
// passes after one call, the old file is restored and the result is NothingSaved. When the fault
// stays, or no file existed before, nothing can be restored, so the result is PartlySaved. A
// failure on write 1 leaves nothing to undo.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteInOrderTest,
    ::testing::Values(SaveCase{"every write succeeds", true, 0, false, SaveResult::Saved, 15,
                               FileAfter::Complete},
                      SaveCase{"the first write fails", true, 1, true, SaveResult::NothingSaved, 1,
                               FileAfter::Before},
                      SaveCase{"write 4 fails once: the old file is put back", true, 4, false,
                               SaveResult::NothingSaved, 4, FileAfter::Before},
                      SaveCase{"the last write fails once: the old file is put back", true, 15,
                               false, SaveResult::NothingSaved, 15, FileAfter::Before},
                      SaveCase{"write 4 fails and so does putting the old file back", true, 4, true,
                               SaveResult::PartlySaved, 4, FileAfter::FirstThree},
                      SaveCase{"write 4 fails where no file was before: nothing to put back", false,
                               4, false, SaveResult::PartlySaved, 4, FileAfter::FirstThree}),
    CaseName<SaveCase>);

// Reopening through folder_ shows that Write reached the file itself and not just the in-memory
// document.
TEST_F(SettingsLogicTest, TheDocumentWriterSavesTheValueInTheFile) {
    ConfigDocument doc = Open({});
    DocumentValueWriter writer;
    ASSERT_TRUE(writer.Write(doc, {L"PalmkeyCustom", L"Key3", L"ExePath", L"/usr/bin/xcalc"}));
    std::optional<std::wstring> stored;
    ReadConfigText(folder_.Open(), L"PalmkeyCustom", L"Key3", L"ExePath", stored);
    EXPECT_EQ(stored, L"/usr/bin/xcalc");
}

// Without a matching window, nothing is posted and false is returned. Once a window with that
// class and title exists, exactly one post of 2427 with both parameters zero is made to it.
TEST(ReloadNoticeTest, Posts2427ToTheServiceWindowWhenOneRuns) {
    zan::FakeWindowSystem windows;
    EXPECT_FALSE(PostReloadNotice(windows));
    EXPECT_TRUE(windows.TakePosts().empty());
    windows.AddWindow("#32770", "ZanDriverSrv");
    EXPECT_TRUE(PostReloadNotice(windows));
    EXPECT_EQ(windows.TakePosts(),
              (std::vector<zan::FakeWindowSystem::Post>{{"#32770@ZanDriverSrv", {2427, 0, 0}}}));
}

}  // namespace
