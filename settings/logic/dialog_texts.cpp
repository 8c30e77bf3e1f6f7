/*
 * Reads the dialog's texts from section "KwRes". Single texts come through ReadText. Numbered
 * lists come through ReadTextList, which sizes each list by its bounded "Num" before reading any
 * item.
 */
#include "dialog_texts.h"

#include <cstdint>
#include <optional>

#include "config/config_document.h"
#include "count_limits.h"

namespace zan::settings {

namespace {

const std::wstring RESOURCES_SECTION = L"KwRes";

std::wstring ReadText(const ConfigDocument& doc, const std::wstring& element,
                      const std::wstring& attribute) {
    std::optional<std::wstring> text;
    ReadConfigText(doc, RESOURCES_SECTION, element, attribute, text);
    // An optional the read left empty becomes the empty string, so no caller ever handles a
    // missing text.
    return text.value_or(std::wstring());
}

// "Num" gives the count, "<prefix>0", "<prefix>1", ... the texts.
std::vector<std::wstring> ReadTextList(const ConfigDocument& doc, const std::wstring& element,
                                       const std::wstring& prefix) {
    std::int32_t count = 0;
    // Starts at 0, so an absent count gives an empty list.
    ReadConfigNumber(doc, RESOURCES_SECTION, element, L"Num", count);
    // The count is bounded before the vector is allocated. A stored Num of -5 gives no items, and
    // 100000 gives 256 items, read as Path0 to Path255.
    std::vector<std::wstring> texts(
        static_cast<std::size_t>(BoundedCount(count, DOCUMENT_LIST_LIMIT)));
    for (std::size_t index = 0; index < texts.size(); ++index) {
        texts[index] = ReadText(doc, element, prefix + std::to_wstring(index));
    }
    return texts;
}

}  // namespace

DialogTexts ReadDialogTexts(const ConfigDocument& doc) {
    DialogTexts texts;
    texts.windowTitle = ReadText(doc, L"Title", L"name");
    texts.defaultPicturePath = ReadText(doc, L"BackgroundImg", L"DefaultPath");
    texts.titlePicturePath = ReadText(doc, L"BackgroundImg", L"TitlePath");
    texts.entryPicturePaths = ReadTextList(doc, L"Img", L"Path");
    texts.entryTexts = ReadTextList(doc, L"ImgStr", L"Str");
    texts.radioTexts = ReadTextList(doc, L"RadioStr", L"Str");
    texts.labelTexts = ReadTextList(doc, L"StaticStr", L"Str");
    texts.buttonTexts = ReadTextList(doc, L"ButtonStr", L"Str");
    return texts;
}

}  // namespace zan::settings
