#pragma once
// Documents for the settings program's tests: a scratch program folder that
// holds Palmkey.xml, opened the way an administrator's program opens its
// delivered copy.

#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_document.h"
#include "service_constants.h"
#include "service_harness.h"

namespace settings_test {

// A complete "KwRes" section as the delivered document has it, with the
// given rows and entry count, plus the custom key rows.
struct DocumentParts {
    std::string mode = "<Choose Set=\"1\"/>";
    std::string resources;   // inner elements of KwRes
    std::string customRows;  // inner elements of PalmkeyCustom
    std::string defaultRows =
        "<Key0 Click=\"33\" DoubleClick=\"0\" Combination=\"0\"/>"
        "<Key7 Click=\"17\" DoubleClick=\"273\" Combination=\"11\"/>";
};

inline std::string Document(const DocumentParts& parts) {
    return "<?xml version=\"1.0\"?>\n<Config>\n<KwSet>" + parts.mode + "</KwSet>\n<Palmkey>" +
           parts.defaultRows + "</Palmkey>\n<PalmkeyCustom>" + parts.customRows +
           "</PalmkeyCustom>\n<KwRes>" + parts.resources + "</KwRes>\n</Config>\n";
}

// "<ImgStr Num="n" Str0="Entry 1" ... />" and the like.
inline std::string TextList(const std::string& element, int count, const std::string& stem,
                            const std::string& attribute = "Str") {
    std::string text = "<" + element + " Num=\"" + std::to_string(count) + "\"";
    for (int index = 0; index < count; ++index) {
        text += " " + attribute + std::to_string(index) + "=\"" + stem + " " +
                std::to_string(index + 1) + "\"";
    }
    return text + "/>";
}

// A key row of the custom section.
inline std::string CustomRow(int row, const std::string& combination,
                             const std::string& exePath = "0") {
    return "<Key" + std::to_string(row) + " Click=\"" + std::to_string(40 + row) +
           "\" DoubleClick=\"0\" Combination=\"" + combination + "\" ExePath=\"" + exePath + "\"/>";
}

class ProgramFolder {
public:
    ProgramFolder() { std::filesystem::create_directories(Path()); }
    std::filesystem::path Path() const { return dir_.path() / "program"; }
    std::filesystem::path DocumentPath() const { return Path() / "Palmkey.xml"; }
    ConfigLocations Locations() const { return {Path(), dir_.path() / "config"}; }
    const std::filesystem::path& Root() const { return dir_.path(); }

    void Write(const std::string& xml) const { std::ofstream(DocumentPath()) << xml; }
    std::string Content() const {
        std::ifstream in(DocumentPath());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    ConfigDocument Open() const {
        ConfigDocument doc;
        OpenConfigDocument(doc, std::wstring(DOCUMENT_FILE_NAME), std::wstring(DOCUMENT_FOLDER),
                           std::wstring(DOCUMENT_RELATIVE_PATH), true, Locations());
        return doc;
    }
    ConfigDocument Open(const std::string& xml) const {
        Write(xml);
        return Open();
    }

private:
    service_test::TempDir dir_;
};

}  // namespace settings_test
