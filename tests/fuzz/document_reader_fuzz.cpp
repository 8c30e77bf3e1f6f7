// The document reader on any bytes: every read function of both programs,
// at the addresses the delivered document uses and at every address the
// bytes themselves name, through the program-folder copy and through the
// first-use copy of a user.

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "button_config.h"
#include "config/config_document.h"
#include "dialog_texts.h"
#include "key_assignments.h"
#include "platform/fake_files.h"

namespace {

// Paths inside the fake file system that stand for the program folder and the user's configuration
// folder; nothing on disk is touched.
const std::filesystem::path PROGRAM = "/opt/palmkey";
const std::filesystem::path APPDATA = "/home/teacher/.config";

// Widens each byte on its own, without UTF-8 decoding, so any byte sequence from the parsed names
// maps to some wide string; a null name gives an empty one.
std::wstring Wide(const char* text) {
    std::wstring wide;
    for (; text != nullptr && *text != '\0'; ++text) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    }
    return wide;
}

void ReadAt(const ConfigDocument& doc, const std::wstring& section, const std::wstring& key,
            const std::wstring& attribute) {
    // Results are thrown away; only the read paths matter here.
    std::int32_t number = 0;
    ReadConfigNumber(doc, section, key, attribute, number);
    std::optional<std::wstring> text;
    ReadConfigText(doc, section, key, attribute, text);
}

// Every section / key / attribute the parsed bytes hold, a bounded number.
void ReadEveryNamedValue(const ConfigDocument& doc) {
    const tinyxml2::XMLElement* root = doc.document ? doc.document->FirstChildElement() : nullptr;
    int visited = 0;
    // The cap of 200 is checked only before each section and each key. Every attribute of the last
    // key visited is still read, so the count can pass 200.
    for (const auto* section = root ? root->FirstChildElement() : nullptr;
         section != nullptr && visited < 200; section = section->NextSiblingElement()) {
        for (const auto* key = section->FirstChildElement(); key != nullptr && visited < 200;
             key = key->NextSiblingElement()) {
            for (const auto* attribute = key->FirstAttribute(); attribute != nullptr;
                 attribute = attribute->Next()) {
                ReadAt(doc, Wide(section->Name()), Wide(key->Name()), Wide(attribute->Name()));
                ++visited;
            }
        }
    }
}

void ReadLikeBothPrograms(const ConfigDocument& doc) {
    for (const wchar_t* section : {L"Palmkey", L"PalmkeyCustom"}) {
        // Rows Key0 through Key8 in both sections, with each attribute name the programs ask for.
        for (int row = 0; row < 9; ++row) {
            for (const wchar_t* attribute :
                 {L"Click", L"DoubleClick", L"Combination", L"ExePath"}) {
                ReadAt(doc, section, L"Key" + std::to_wstring(row), attribute);
            }
        }
    }
    ButtonConfig config;
    ResetKeyDefaults(config);
    LoadButtonConfig(config, doc);
    const auto texts = zan::settings::ReadDialogTexts(doc);
    const int entries = static_cast<int>(texts.entryTexts.size());
    zan::settings::ReadAssignMode(doc);
    const int rows = zan::settings::ReadKeyRowCount(doc);
    // The number of entry texts parsed from the same document bounds the assignments that are
    // read, just as in the program.
    const auto assignments = zan::settings::ReadKeyAssignments(doc, rows, entries);
    zan::settings::AssignmentWrites(true, assignments, entries);
    ReadEveryNamedValue(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // One pass as administrator and one as a user. Each pass gets new FakeFiles, so both start
    // from the same files.
    for (const bool administrator : {true, false}) {
        zan::FakeFiles files;
        files.AddFile(PROGRAM / "Palmkey.xml", bytes);
        files.AddFolder(APPDATA);
        ConfigDocument doc(files);
        OpenConfigDocument(doc, L"Palmkey.xml", L"\\ZanSoftware\\Drivers\\",
                           L"\\ZanSoftware\\Drivers\\Palmkey.xml", administrator,
                           {PROGRAM, APPDATA});
        ReadLikeBothPrograms(doc);
    }
    return 0;
}
