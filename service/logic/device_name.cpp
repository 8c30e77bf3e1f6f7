/*
 * Recognises the device's interface names by a fixed identifier at a fixed offset, and pulls the
 * node field out of a '#'-separated notice name. Both are pure string functions.
 */
#include "device_name.h"

#include <cstddef>
#include <string_view>

namespace {

constexpr std::size_t IDENTIFIER_INDEX = 8;
constexpr std::wstring_view DEVICE_IDENTIFIER = L"VID_1314&PID_1070";

wchar_t AsciiUpper(wchar_t character) {
    return (character >= L'a' && character <= L'z') ? static_cast<wchar_t>(character - L'a' + L'A')
                                                    : character;
}

}  // namespace

bool MatchDeviceName(const std::wstring& interfaceName) {
    // The length is checked first so the indexed loop never reads past the end; 8 + 17 = 25
    // characters are needed.
    if (interfaceName.size() < IDENTIFIER_INDEX + DEVICE_IDENTIFIER.size()) {
        return false;
    }
    for (std::size_t i = 0; i < DEVICE_IDENTIFIER.size(); ++i) {
        if (AsciiUpper(interfaceName[IDENTIFIER_INDEX + i]) != DEVICE_IDENTIFIER[i]) {
            return false;
        }
    }
    return true;
}

std::optional<std::wstring> NoticeNodeName(const std::wstring& interfaceName) {
    const std::size_t afterBus = interfaceName.find(L'#');
    if (afterBus == std::wstring::npos) {
        return std::nullopt;
    }
    const std::size_t nodeStart = interfaceName.find(L'#', afterBus + 1);
    if (nodeStart == std::wstring::npos) {
        return std::nullopt;
    }
    const std::size_t nodeEnd = interfaceName.find(L'#', nodeStart + 1);
    // nodeEnd == nodeStart + 1 means two adjacent '#', an empty field. For a#b#c#d, nodeStart is 3
    // and nodeEnd is 5, which gives "c".
    if (nodeEnd == std::wstring::npos || nodeEnd == nodeStart + 1) {
        return std::nullopt;
    }
    return interfaceName.substr(nodeStart + 1, nodeEnd - nodeStart - 1);
}
