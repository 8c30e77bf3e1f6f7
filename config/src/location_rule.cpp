#include "location_rule.h"

#include "config/config_document.h"
#include "platform/files.h"
#include "text_conversion.h"

namespace zan::config {

namespace {

void CopyDeliveredCopy(const std::filesystem::path& delivered,
                       const std::filesystem::path& folderChain,
                       const std::filesystem::path& document, Files& files) {
    if (!files.MakeFolderChain(folderChain)) {
        return;
    }
    // Over the limit the copy would read as empty anyway; leaving no copy
    // lets a later start try again with a mended delivered document.
    const FileRead delivery = files.ReadWholeFile(delivered, CONFIG_DOCUMENT_MAX_BYTES);
    if (delivery.status == ReadStatus::Read) {
        // Atomic, so a second program starting at the same moment parses
        // either nothing or the whole copy, never a half-written one.
        (void)files.ReplaceFile(document, delivery.content);
    }
}

bool IsChinese(std::string_view language) {
    // "zh" alone or followed by a territory, codeset or modifier: "zha" is
    // Zhuang.
    return language.starts_with("zh") &&
           (language.size() == 2 || language[2] == '_' || language[2] == '.' || language[2] == '@');
}

}  // namespace

std::filesystem::path DeliveredCopyForLanguage(const std::filesystem::path& delivered,
                                               std::string_view language, Files& files) {
    if (IsChinese(language)) {
        return delivered;
    }
    std::filesystem::path english = delivered;
    english.replace_filename(delivered.stem().string() + ".en" + delivered.extension().string());
    return files.EntryAt(english) == EntryState::Present ? english : delivered;
}

std::filesystem::path RelativePathFromBackslashes(std::wstring_view backslashed,
                                                  std::string_view codeset) {
    std::string narrow = WideToCodeset(backslashed, codeset);
    for (char& c : narrow) {
        if (c == '\\') {
            c = '/';
        }
    }
    const auto first = narrow.find_first_not_of('/');
    return first == std::string::npos ? std::filesystem::path()
                                      : std::filesystem::path(narrow.substr(first));
}

std::filesystem::path ResolveDocumentPath(const DocumentNames& names, bool useProgramDir,
                                          const ConfigLocations& locations,
                                          std::string_view codeset, Files& files) {
    std::filesystem::path delivered =
        locations.programDir.empty()
            ? std::filesystem::path()
            : locations.programDir / RelativePathFromBackslashes(names.defaultName, codeset);
    if (useProgramDir) {
        return delivered;
    }
    if (locations.appDataDir.empty()) {
        return {};
    }
    std::filesystem::path document =
        locations.appDataDir / RelativePathFromBackslashes(names.dataPath, codeset);
    if (!delivered.empty() && files.EntryAt(document) == EntryState::Absent) {
        CopyDeliveredCopy(
            DeliveredCopyForLanguage(delivered, locations.language, files),
            locations.appDataDir / RelativePathFromBackslashes(names.dataDir, codeset), document,
            files);
    }
    return document;
}

}  // namespace zan::config
