/*
 * Checks the Palmkey documents the build delivers: a fixture opens the Chinese copy the way an
 * administrator does and reads numbers and texts from it, the tests check its mode, key rows,
 * action entries, dialog captions and what the service record loads from it, and a tinyxml2 tree
 * walk checks that the English copy has the same elements, attributes and values except for the
 * texts a person reads.
 */
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "button_config.h"
#include "config/config_document.h"
#include "document_fixture.h"

namespace {

using zan::config::testing::DATA_DIR;
using zan::config::testing::DATA_PATH;
using zan::config::testing::DEFAULT_NAME;

class DeliveredDocument : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp ends the test before its body runs, so no test reads a document
    // that failed to open.
    void SetUp() override {
        // The copy the build puts next to the programs, as an administrator opens it.
        OpenConfigDocument(doc_, DEFAULT_NAME, DATA_DIR, DATA_PATH, true,
                           {PALMKEY_PROGRAM_DIR, {}});
        ASSERT_TRUE(doc_.document != nullptr);
    }
    std::optional<std::int32_t> Number(const std::wstring& section, const std::wstring& key,
                                       const std::wstring& attribute) const {
        // INT32_MIN marks a value the read left unchanged, which becomes nullopt; a stored
        // INT32_MIN would read the same way.
        std::int32_t value = INT32_MIN;
        ReadConfigNumber(doc_, section, key, attribute, value);
        return value == INT32_MIN ? std::nullopt : std::optional(value);
    }
    std::wstring Text(const std::wstring& section, const std::wstring& key,
                      const std::wstring& attribute) const {
        std::optional<std::wstring> value;
        ReadConfigText(doc_, section, key, attribute, value);
        // The marker lets the tests check that a text is present by comparing against it with
        // EXPECT_NE.
        return value.value_or(L"<absent>");
    }

    ConfigDocument doc_;
};

TEST_F(DeliveredDocument, StartsInDefaultModeWithEightKeysInBothSections) {
    // 0 is default mode; both sections hold the same click and double-click codes for each row,
    // and each combination is 0 or from 1 to 11.
    EXPECT_EQ(Number(L"KwSet", L"Choose", L"Set"), 0);
    const std::int32_t clicks[] = {33, 48, 22, 20, 21, 19, 18, 17};
    const std::int32_t doubleClicks[] = {0, 0, 86, 276, 277, 275, 274, 273};
    for (const wchar_t* section : {L"Palmkey", L"PalmkeyCustom"}) {
        for (int row = 0; row < KEY_ROW_COUNT; ++row) {
            const std::wstring key = L"Key" + std::to_wstring(row);
            EXPECT_EQ(Number(section, key, L"Click"), clicks[row]);
            EXPECT_EQ(Number(section, key, L"DoubleClick"), doubleClicks[row]);
            const auto combination = Number(section, key, L"Combination");
            ASSERT_TRUE(combination.has_value());
            EXPECT_TRUE(*combination == 0 || (*combination >= 1 && *combination <= 11));
        }
    }
    for (int row = 0; row < KEY_ROW_COUNT; ++row) {
        // In the delivered custom section no row has a program: ExePath holds the text 0, not an
        // empty value.
        EXPECT_EQ(Text(L"PalmkeyCustom", L"Key" + std::to_wstring(row), L"ExePath"), L"0");
    }
    // The combination rows post the host commands the device's built-in codes name.
    EXPECT_EQ(Number(L"Palmkey", L"Key4", L"Combination"), 10);
    EXPECT_EQ(Number(L"Palmkey", L"Key7", L"Combination"), 11);
}

TEST_F(DeliveredDocument, HasTwelveActionEntriesEndingWithTheCustomProgram) {
    // The picture list and its caption list both count 12, and each index from 0 to 11 has a path
    // and a caption; index 11, the last, is the custom-program entry.
    EXPECT_EQ(Number(L"KwRes", L"Img", L"Num"), 12);
    EXPECT_EQ(Number(L"KwRes", L"ImgStr", L"Num"), 12);
    for (int entry = 0; entry < 12; ++entry) {
        const std::wstring name = std::to_wstring(entry);
        EXPECT_NE(Text(L"KwRes", L"Img", L"Path" + name), L"<absent>");
        EXPECT_NE(Text(L"KwRes", L"ImgStr", L"Str" + name), L"<absent>");
    }
    EXPECT_EQ(Text(L"KwRes", L"ImgStr", L"Str0"), L"音量+");
    EXPECT_EQ(Text(L"KwRes", L"ImgStr", L"Str11"), L"自定义程序");
}

TEST_F(DeliveredDocument, HoldsEveryDialogAndPopupResource) {
    // Seven combo boxes and seven labels match the dialog's seven key rows; Str0 of ButtonStr is
    // the Cancel caption and Str1 the OK caption.
    EXPECT_EQ(Number(L"KwRes", L"ComboboxEx", L"Num"), 7);
    EXPECT_EQ(Number(L"KwRes", L"StaticStr", L"Num"), 7);
    for (int label = 0; label < 7; ++label) {
        EXPECT_NE(Text(L"KwRes", L"StaticStr", L"Str" + std::to_wstring(label)), L"<absent>");
    }
    EXPECT_EQ(Number(L"KwRes", L"RadioStr", L"Num"), 2);
    EXPECT_EQ(Number(L"KwRes", L"ButtonStr", L"Num"), 2);
    EXPECT_EQ(Text(L"KwRes", L"ButtonStr", L"Str0"), L"取消");
    EXPECT_EQ(Text(L"KwRes", L"ButtonStr", L"Str1"), L"确定");
    for (const wchar_t* text : {L"Str0", L"Str1"}) {
        EXPECT_NE(Text(L"KwRes", L"RadioStr", text), L"<absent>");
    }
    EXPECT_NE(Text(L"KwRes", L"Title", L"name"), L"<absent>");
    EXPECT_NE(Text(L"KwRes", L"BackgroundImg", L"TitlePath"), L"<absent>");
    EXPECT_NE(Text(L"KwRes", L"BackgroundImg", L"DefaultPath"), L"<absent>");
}

TEST_F(DeliveredDocument, LoadsIntoTheServiceRecord) {
    ButtonConfig config;
    // Defaults are set first so that only what the document holds changes the record; the checks
    // then see the document's offsets, popup times, pictures and prompts.
    ResetKeyDefaults(config);
    LoadButtonConfig(config, doc_);
    EXPECT_EQ(config.customMode, 0);
    EXPECT_EQ(config.volOffsetUp, 10);
    EXPECT_EQ(config.volOffsetDn, 10);
    EXPECT_EQ(config.popupTimeBegin, 10);
    EXPECT_EQ(config.popupTimeEnd, 20);
    for (const std::wstring* picture :
         {&config.popupBackgroundImage, &config.volumeImage, &config.volumeUpImage,
          &config.volumeDownImage, &config.printImage, &config.cutImage}) {
        EXPECT_FALSE(picture->empty());
    }
    EXPECT_FALSE(config.printPrompt.empty());
    EXPECT_FALSE(config.printScreenPrompt.empty());
    EXPECT_FALSE(config.volumePrompt.empty());
}

// The texts a person reads: the prompts, the title and the captions. Every
// other value (numbers, picture paths, program paths) is shared by the two
// languages.
bool IsTranslatedText(std::string_view element, std::string_view attribute) {
    if (element == "Prompt" || element == "Title") {
        return true;
    }
    // In a caption list only the Str attributes are texts; Num, such as the 12 of ImgStr, must be
    // the same in both languages.
    const bool captionList = element == "ImgStr" || element == "RadioStr" ||
                             element == "StaticStr" || element == "ButtonStr";
    return captionList && attribute.starts_with("Str");
}

std::string PathOf(const tinyxml2::XMLElement* element) {
    std::string path;
    // Climbs through the parents while they are elements, stopping at the document node, to build
    // a path such as /A/B/C for failure messages.
    for (const tinyxml2::XMLNode* node = element; node != nullptr && node->ToElement() != nullptr;
         node = node->Parent()) {
        path = "/" + std::string(node->Value()) + path;
    }
    return path;
}

void ExpectSameTreeAndValues(const tinyxml2::XMLElement* chinese,
                             const tinyxml2::XMLElement* english) {
    const std::string path = PathOf(chinese);
    // An ASSERT in this void helper returns only from this call, so the walk goes on with the
    // siblings of a mismatched element.
    ASSERT_STREQ(chinese->Name(), english->Name()) << path;
    const tinyxml2::XMLAttribute* left = chinese->FirstAttribute();
    const tinyxml2::XMLAttribute* right = english->FirstAttribute();
    // Attributes are paired by position, so the same attributes in another order fail the name
    // check.
    for (; left != nullptr && right != nullptr; left = left->Next(), right = right->Next()) {
        ASSERT_STREQ(left->Name(), right->Name()) << path;
        if (IsTranslatedText(chinese->Name(), left->Name())) {
            // A translated text must be present in English and differ from the Chinese one.
            EXPECT_STRNE(right->Value(), "") << path << " " << left->Name();
            EXPECT_STRNE(left->Value(), right->Value())
                << path << " " << left->Name() << " is not translated";
        } else {
            EXPECT_STREQ(left->Value(), right->Value()) << path << " " << left->Name();
        }
    }
    // One list ending before the other means one element has an attribute the other lacks.
    EXPECT_EQ(left == nullptr, right == nullptr) << path << ": attribute counts differ";
    const tinyxml2::XMLElement* leftChild = chinese->FirstChildElement();
    const tinyxml2::XMLElement* rightChild = english->FirstChildElement();
    // Child elements are paired by position and compared recursively.
    for (; leftChild != nullptr && rightChild != nullptr;
         leftChild = leftChild->NextSiblingElement(),
         rightChild = rightChild->NextSiblingElement()) {
        ExpectSameTreeAndValues(leftChild, rightChild);
    }
    EXPECT_EQ(leftChild == nullptr, rightChild == nullptr) << path << ": element counts differ";
}

TEST(DeliveredDocuments, TheEnglishOneDiffersFromTheChineseOneInItsTextsOnly) {
    tinyxml2::XMLDocument chinese;
    tinyxml2::XMLDocument english;
    ASSERT_EQ(chinese.LoadFile(PALMKEY_PROGRAM_DIR "/Palmkey.xml"), tinyxml2::XML_SUCCESS);
    ASSERT_EQ(english.LoadFile(PALMKEY_PROGRAM_DIR "/Palmkey.en.xml"), tinyxml2::XML_SUCCESS);
    ExpectSameTreeAndValues(chinese.RootElement(), english.RootElement());
}

}  // namespace
