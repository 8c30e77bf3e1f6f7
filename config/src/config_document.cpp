/*
 * Implements the public document functions by handing each to the zan::config helpers.
 * OpenConfigDocument resolves a path through the location rule, then parses the file within the
 * limits, replacing whatever the document held. Readers convert the section, key and attribute
 * names from wide text into the locale's codeset, search the parsed tree, and store a found value
 * into the caller's target. A document that was never opened has a null document and leaves every
 * target untouched. The codeset is asked of the locale on each call, not cached.
 */
#include "config/config_document.h"

#include <tinyxml2.h>

#include "document_access.h"
#include "document_limits.h"
#include "location_rule.h"
#include "platform/files.h"
#include "reader_walk.h"
#include "text_conversion.h"

// Delegates so that the file pointer is set in one place only.
ConfigDocument::ConfigDocument() : ConfigDocument(zan::SystemFiles()) {}
ConfigDocument::ConfigDocument(zan::Files& fileSystem) : files(&fileSystem) {}
ConfigDocument::~ConfigDocument() = default;
ConfigDocument::ConfigDocument(ConfigDocument&&) noexcept = default;
ConfigDocument& ConfigDocument::operator=(ConfigDocument&&) noexcept = default;

namespace zan::config {

// A document that does not parse counts as empty in both programs: a value
// read from the part before a syntax error could be half of a torn edit.
void ParseDocumentFile(ConfigDocument& doc) {
    // A fresh document each time, so a second open never mixes in nodes of an earlier parse.
    // Making it before the read means the document is non-null after any open, even a failed one.
    doc.document = std::make_unique<tinyxml2::XMLDocument>();
    doc.state = ReadDocumentFile(*doc.document, doc.path, *doc.files);
}

int ReadConfigTextInCodeset(const ConfigDocument& doc, const std::wstring& section,
                            const std::wstring& key, const std::wstring& attribute,
                            std::optional<std::wstring>& target, std::string_view codeset) {
    // Null only before the first open: the target stays as it was, and 1 is returned as on every
    // other path.
    if (!doc.document) {
        return 1;
    }
    // Names go into the given codeset before the tree is searched, with '?' for any character it
    // lacks.
    const std::string sectionName = WideToCodeset(section, codeset);
    const std::string keyName = WideToCodeset(key, codeset);
    const std::string attributeName = WideToCodeset(attribute, codeset);
    if (const auto value =
            FindTextInFirstSection(*doc.document, {sectionName, keyName, attributeName})) {
        // The stored UTF-8 becomes wide text and then goes through the codeset and back. Under
        // ISO-8859-1, for example, U+4E2D reaches the caller as '?'.
        target = ThroughCodeset(Utf8ToWide(*value), codeset);
    }
    return 1;
}

}  // namespace zan::config

std::string DescribeConfigDocumentState(ConfigDocumentState state) {
    switch (state) {
        case ConfigDocumentState::Parsed:
            return {};
        case ConfigDocumentState::Absent:
            return "does not exist";
        case ConfigDocumentState::NotRegular:
            return "is not a regular file";
        case ConfigDocumentState::Unreadable:
            return "cannot be read";
        case ConfigDocumentState::TooLarge:
            // The number comes from the limit constant, so this case gives "is larger than 262144
            // bytes" and follows any change to the limit.
            return "is larger than " + std::to_string(CONFIG_DOCUMENT_MAX_BYTES) + " bytes";
        case ConfigDocumentState::TooComplex:
            return "has an element with more than " +
                   std::to_string(CONFIG_ELEMENT_MAX_ATTRIBUTES) + " attributes";
        case ConfigDocumentState::Malformed:
            return "is not a well-formed XML document";
    }
    // Reached only with a value outside the enumeration, such as one cast from an integer.
    return "cannot be used";
}

bool IsUserAdministrator(zan::Files& files) {
    // Asked of the given file object, so a test's object can report any id.
    return files.EffectiveUserId() == 0;
}

bool IsUserAdministrator() {
    return IsUserAdministrator(zan::SystemFiles());
}

void OpenConfigDocument(ConfigDocument& doc, const std::wstring& defaultName,
                        const std::wstring& dataDir, const std::wstring& dataPath,
                        bool useProgramDir) {
    // The locations come from the document's own file object, so one object supplies both the path
    // and the file read.
    OpenConfigDocument(doc, defaultName, dataDir, dataPath, useProgramDir,
                       ConfigLocations::From(*doc.files));
}

void OpenConfigDocument(ConfigDocument& doc, const std::wstring& defaultName,
                        const std::wstring& dataDir, const std::wstring& dataPath,
                        bool useProgramDir, const ConfigLocations& locations) {
    // Resolving may create the per-user folders and copy before anything is parsed. An empty path,
    // when a needed location is unknown, parses as Absent.
    doc.path =
        zan::config::ResolveDocumentPath({defaultName, dataDir, dataPath}, useProgramDir, locations,
                                         zan::config::CodesetOfLocale(), *doc.files);
    zan::config::ParseDocumentFile(doc);
}

int ReadConfigNumber(const ConfigDocument& doc, const std::wstring& section,
                     const std::wstring& key, const std::wstring& attribute, std::int32_t& target) {
    if (!doc.document) {
        return 1;
    }
    // Read once per call and used for all three names.
    const std::string codeset = zan::config::CodesetOfLocale();
    const std::string sectionName = zan::config::WideToCodeset(section, codeset);
    const std::string keyName = zan::config::WideToCodeset(key, codeset);
    const std::string attributeName = zan::config::WideToCodeset(attribute, codeset);
    if (const auto number = zan::config::FindNumberInLastSection(
            *doc.document, {sectionName, keyName, attributeName})) {
        target = *number;
    }
    return 1;
}

int ReadConfigText(const ConfigDocument& doc, const std::wstring& section, const std::wstring& key,
                   const std::wstring& attribute, std::optional<std::wstring>& target) {
    // Supplies only the current locale's codeset; the inner function does the work.
    return zan::config::ReadConfigTextInCodeset(doc, section, key, attribute, target,
                                                zan::config::CodesetOfLocale());
}
