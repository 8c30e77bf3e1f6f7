#include <tinyxml2.h>

#include <optional>
#include <string>

#include "config/config_document.h"
#include "document_access.h"
#include "document_limits.h"
#include "platform/files.h"
#include "reader_walk.h"
#include "text_conversion.h"
#include "xml_name.h"

namespace zan::config {

namespace {

constexpr const char* ROOT_NAME = "Config";
// What the document's declaration reads when the writer has to make one:
// version 1.0, neither encoding nor standalone.
constexpr const char* DECLARATION = "xml version=\"1.0\" ";

enum class WriteBase {
    File,     // the file's content, parsed
    Memory,   // what the document held (emptied when the file did not parse)
    Refused,  // the file is there but must not be replaced from anything else
};

// The file's content replaces the document. Only a document that is not
// there, or that does not parse at all, may be written from what is held
// in memory; one that exists and cannot be read or is over the limits would
// lose every value it holds.
WriteBase ReloadFromFile(tinyxml2::XMLDocument& xml, const std::filesystem::path& path,
                         Files& files) {
    const FileRead read = files.ReadWholeFile(path, CONFIG_DOCUMENT_MAX_BYTES);
    if (read.status == ReadStatus::Absent) {
        return WriteBase::Memory;
    }
    if (read.status != ReadStatus::Read) {
        return WriteBase::Refused;
    }
    switch (ParseWithinLimits(xml, read.content)) {
        case ConfigDocumentState::Parsed:
            return WriteBase::File;
        case ConfigDocumentState::Malformed:
            return WriteBase::Memory;
        default:
            return WriteBase::Refused;
    }
}

// The declaration goes first: a parser rejects one that follows other
// content, which would make the saved file unreadable to both programs.
bool EnsureDeclaration(tinyxml2::XMLDocument& xml) {
    const tinyxml2::XMLNode* first = xml.FirstChild();
    if (first != nullptr && first->ToDeclaration() != nullptr) {
        return true;
    }
    tinyxml2::XMLDeclaration* declaration = xml.NewDeclaration(DECLARATION);
    return declaration != nullptr && xml.InsertFirstChild(declaration) != nullptr;
}

class ValueWriter {
public:
    explicit ValueWriter(std::string_view codeset) : codeset_(codeset) {}

    // The first child element whose name matches, or a new one appended.
    tinyxml2::XMLElement* FindOrAppend(tinyxml2::XMLNode& parent, const std::string& name) const {
        for (tinyxml2::XMLElement* child = parent.FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement()) {
            if (name == child->Name()) {
                return child;
            }
        }
        tinyxml2::XMLElement* created =
            parent.GetDocument()->NewElement(CodesetToUtf8(name, codeset_).c_str());
        return created == nullptr ? nullptr : parent.InsertEndChild(created)->ToElement();
    }

    // An attribute that exists keeps its place; a new one goes last.
    void SetAttribute(tinyxml2::XMLElement& element, const std::string& name,
                      const std::string& value) const {
        const std::string utf8Value = CodesetToUtf8(value, codeset_);
        for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute();
             attribute != nullptr; attribute = attribute->Next()) {
            if (Utf8ToCodeset(attribute->Name(), codeset_) == name) {
                element.SetAttribute(attribute->Name(), utf8Value.c_str());
                return;
            }
        }
        element.SetAttribute(CodesetToUtf8(name, codeset_).c_str(), utf8Value.c_str());
    }

    std::optional<std::string> Narrow(const wchar_t* text) const {
        return text == nullptr ? std::nullopt : std::optional(WideToCodeset(text, codeset_));
    }

private:
    std::string_view codeset_;
};

std::string Print(const tinyxml2::XMLDocument& xml) {
    tinyxml2::XMLPrinter printer;
    xml.Print(&printer);
    return {printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1)};
}

// The value as the readers will find it in the saved text.
struct WrittenValue {
    std::string section;
    std::string key;
    std::string attribute;
    std::string value;
};

// The parser accepts some documents it cannot print back faithfully (text or
// a stray end tag after the root): saving such a print would make the whole
// file unreadable. So the text is read back, as the readers will read it,
// before it replaces anything.
bool ReadsBack(const std::string& text, const std::optional<WrittenValue>& written) {
    tinyxml2::XMLDocument check;
    if (ParseWithinLimits(check, text) != ConfigDocumentState::Parsed) {
        return false;
    }
    if (!written) {
        return true;
    }
    const auto found =
        FindTextInFirstSection(check, {written->section, written->key, written->attribute});
    return found && *found == written->value;
}

}  // namespace

int WriteConfigValueInCodeset(ConfigDocument& doc, const wchar_t* section, const wchar_t* key,
                              const wchar_t* attribute, const wchar_t* value,
                              std::string_view codeset) {
    const ValueWriter writer(codeset);
    const auto sectionName = writer.Narrow(section);
    const auto keyName = writer.Narrow(key);
    const auto attributeName = writer.Narrow(attribute);
    // Such a name would be saved as markup no parser reads back: the whole
    // file would be lost to both programs.
    for (const auto& name : {sectionName, keyName, attributeName}) {
        if (name && !IsXmlName(*name)) {
            return 0;
        }
    }
    if (!doc.document) {
        doc.document = std::make_unique<tinyxml2::XMLDocument>();
    }
    tinyxml2::XMLDocument& xml = *doc.document;
    switch (ReloadFromFile(xml, doc.path, *doc.files)) {
        case WriteBase::File:
            break;
        case WriteBase::Memory:
            if (!EnsureDeclaration(xml)) {
                return 0;
            }
            break;
        case WriteBase::Refused:
            return 0;
    }
    tinyxml2::XMLElement* node = writer.FindOrAppend(xml, ROOT_NAME);
    if (node != nullptr && sectionName) {
        node = writer.FindOrAppend(*node, *sectionName);
        if (node != nullptr && keyName) {
            node = writer.FindOrAppend(*node, *keyName);
            if (node != nullptr && attributeName) {
                writer.SetAttribute(*node, *attributeName, writer.Narrow(value).value_or(""));
            }
        }
    }
    if (node == nullptr) {
        return 0;
    }
    std::optional<WrittenValue> written;
    if (sectionName && keyName && attributeName) {
        written =
            WrittenValue{CodesetToUtf8(*sectionName, codeset), CodesetToUtf8(*keyName, codeset),
                         CodesetToUtf8(*attributeName, codeset),
                         CodesetToUtf8(writer.Narrow(value).value_or(""), codeset)};
    }
    const std::string text = Print(xml);
    if (!ReadsBack(text, written)) {
        return 0;
    }
    return doc.files->ReplaceFile(doc.path, text) ? 1 : 0;
}

}  // namespace zan::config

int WriteConfigValue(ConfigDocument& doc, const wchar_t* section, const wchar_t* key,
                     const wchar_t* attribute, const wchar_t* value) {
    return zan::config::WriteConfigValueInCodeset(doc, section, key, attribute, value,
                                                  zan::config::CodesetOfLocale());
}
