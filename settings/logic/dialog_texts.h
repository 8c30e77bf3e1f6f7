#pragma once
// The dialog's look as the document gives it: caption, pictures, entry list
// and the captions of its controls, all from section "KwRes".
//
// Pure: reads the opened document only. An absent text is empty, an absent
// count is 0, and every count is bounded (count_limits.h) before a list is
// sized by it.

#include <string>
#include <vector>

struct ConfigDocument;

namespace zan::settings {

struct DialogTexts {
    std::wstring windowTitle;
    std::wstring defaultPicturePath;
    std::wstring titlePicturePath;
    // Picture files of the entries, in document order.
    std::vector<std::wstring> entryPicturePaths;
    // Entry i stands for action code i + 1; the last one asks for a program.
    std::vector<std::wstring> entryTexts;
    // Captions in control order: default then custom radio button; row
    // labels 1..7; Cancel then OK.
    std::vector<std::wstring> radioTexts;
    std::vector<std::wstring> labelTexts;
    std::vector<std::wstring> buttonTexts;
};

// Reads, in this order: title, default picture, title picture, pictures,
// entries, radio, label and button captions.
DialogTexts ReadDialogTexts(const ConfigDocument& doc);

}  // namespace zan::settings
