// The document writer on any document and any write. Whatever the bytes:
// a write that reports success leaves a file that parses within the limits,
// reads back with the value written, and keeps every other value the
// readers saw before; a write that reports failure leaves the file byte for
// byte as it was.

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "config/config_document.h"
#include "document_access.h"
#include "document_limits.h"
#include "platform/fake_files.h"
#include "reader_walk.h"
#include "text_conversion.h"

namespace {

const std::filesystem::path PROGRAM = "/opt/palmkey";
const std::filesystem::path DOCUMENT = PROGRAM / "Palmkey.xml";

// Names the write picks from: real ones, one the document may lack, one
// that is no XML name, one beyond ASCII.
const wchar_t* const SECTIONS[] = {L"Palmkey", L"PalmkeyCustom", L"KwSet", L"KwRes",
                                   L"New",     L"bad name",      L"\u5B57"};
const wchar_t* const KEYS[] = {L"Key0", L"Key1", L"Choose", L"ComboboxEx", L"x", L"1st"};
const wchar_t* const ATTRIBUTES[] = {L"Click", L"Combination", L"ExePath", L"Set",
                                     L"Num",   L"a:b",         L"="};

using Address = std::tuple<std::string, std::string, std::string>;

// What the readers see: first section of a name, first key of a name in it,
// first attribute of a name in that.
std::map<Address, std::string> Values(const tinyxml2::XMLDocument& xml) {
    std::map<Address, std::string> values;
    const tinyxml2::XMLElement* root = xml.FirstChildElement();
    std::set<std::string> sections;
    for (const auto* section = root ? root->FirstChildElement() : nullptr; section != nullptr;
         section = section->NextSiblingElement()) {
        if (!sections.insert(section->Name()).second) {
            continue;
        }
        std::set<std::string> keys;
        for (const auto* key = section->FirstChildElement(); key != nullptr;
             key = key->NextSiblingElement()) {
            if (!keys.insert(key->Name()).second) {
                continue;
            }
            for (const auto* attribute = key->FirstAttribute(); attribute != nullptr;
                 attribute = attribute->Next()) {
                values.emplace(Address{section->Name(), key->Name(), attribute->Name()},
                               attribute->Value());
            }
        }
    }
    return values;
}

// Text as the writer stores it: through the codeset, then UTF-8.
std::string AsSaved(const wchar_t* text) {
    return zan::config::CodesetToUtf8(zan::config::WideToCodeset(text, "UTF-8"), "UTF-8");
}

template <typename T, std::size_t N>
const T& Pick(const T (&table)[N], std::uint8_t byte) {
    return table[byte % N];
}

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "document_writer_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const wchar_t* section = Pick(SECTIONS, data[0]);
    const wchar_t* key = Pick(KEYS, data[1]);
    const wchar_t* attribute = Pick(ATTRIBUTES, data[2]);
    // The value: ASCII bytes as they are, other bytes in pairs as one UCS-2
    // character (surrogates included: they must come out as '?').
    std::size_t index = 4;
    std::wstring value;
    for (std::size_t length = data[3]; length > 0 && index < size; --length) {
        std::uint32_t character = data[index++];
        if (character >= 0x80 && index < size) {
            character = (character << 8) | data[index++];
        }
        if (character != 0) {
            value.push_back(static_cast<wchar_t>(character));
        }
    }
    const std::string original(reinterpret_cast<const char*>(data + index), size - index);

    zan::FakeFiles files;
    files.AddFile(DOCUMENT, original);
    ConfigDocument doc(files);
    OpenConfigDocument(doc, L"Palmkey.xml", L"\\ZanSoftware\\Drivers\\",
                       L"\\ZanSoftware\\Drivers\\Palmkey.xml", true, {PROGRAM, "/home/t"});
    tinyxml2::XMLDocument before;
    zan::config::ParseWithinLimits(before, original);
    const auto valuesBefore = Values(before);

    const int result = zan::config::WriteConfigValueInCodeset(doc, section, key, attribute,
                                                              value.c_str(), "UTF-8");
    const std::string saved = files.Content(DOCUMENT).value_or("");
    if (result == 0) {
        Check(saved == original, "a failed write changed the file");
        return 0;
    }
    tinyxml2::XMLDocument after;
    Check(zan::config::ParseWithinLimits(after, saved) == ConfigDocumentState::Parsed,
          "a saved document does not parse");
    const Address written{AsSaved(section), AsSaved(key), AsSaved(attribute)};
    const auto found = zan::config::FindTextInFirstSection(
        after, {std::get<0>(written), std::get<1>(written), std::get<2>(written)});
    Check(found && *found == AsSaved(value.c_str()), "the written value does not read back");
    const auto valuesAfter = Values(after);
    for (const auto& [address, text] : valuesBefore) {
        if (address == written) {
            continue;
        }
        const auto kept = valuesAfter.find(address);
        Check(kept != valuesAfter.end() && kept->second == text, "an untouched value was lost");
    }
    return 0;
}
