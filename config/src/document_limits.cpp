/*
 * Turns a file's text into a parsed document only when it passes two cheap checks, both made
 * before the parser sees the text: a byte limit, and a linear count of attributes per tag.
 * AttributesWithinLimit skips comments, CDATA and other "<!" or "<?" markup the way the parser
 * ends them, so an '=' inside them is not counted. ReadDocumentFile maps the read's status onto
 * the document states and hands readable text to ParseWithinLimits. Both leave the document empty
 * on every refusal.
 */
#include "document_limits.h"

#include <tinyxml2.h>

#include "platform/files.h"

namespace zan::config {

namespace {

constexpr std::string_view COMMENT_START = "!--";
constexpr std::string_view CDATA_START = "![CDATA[";

// Where the markup that starts at index ends: the parser's own rules for
// comments, CDATA, declarations and other "<!" or "<?" markup.
std::size_t EndOfSpecialMarkup(std::string_view text, std::size_t index) {
    const std::string_view rest = text.substr(index);
    std::string_view end;
    if (rest.starts_with(COMMENT_START)) {
        end = "-->";
    } else if (rest.starts_with(CDATA_START)) {
        end = "]]>";
    } else if (rest.starts_with('?')) {
        end = "?>";
    } else if (rest.starts_with('!')) {
        end = ">";
    } else {
        return std::string_view::npos;
    }
    // Searching from index + 1 keeps the opening '?' of "<?" from counting as part of its own
    // "?>". Markup that is never closed runs to the end of the text, so after "<!-- x" nothing
    // more is counted.
    const std::size_t found = text.find(end, index + 1);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

ConfigDocumentState StateOfRead(ReadStatus status) {
    switch (status) {
        case ReadStatus::Read:
            return ConfigDocumentState::Parsed;
        case ReadStatus::Absent:
            return ConfigDocumentState::Absent;
        case ReadStatus::NotRegular:
            return ConfigDocumentState::NotRegular;
        case ReadStatus::TooLarge:
            return ConfigDocumentState::TooLarge;
        case ReadStatus::Unreadable:
            // Unreadable, and any value outside the enumeration, both end as Unreadable.
            break;
    }
    return ConfigDocumentState::Unreadable;
}

}  // namespace

bool AttributesWithinLimit(std::string_view text, std::size_t maxAttributes) {
    std::size_t index = 0;
    while ((index = text.find('<', index)) != std::string_view::npos) {
        // index now sits just past '<'.
        ++index;
        if (const std::size_t end = EndOfSpecialMarkup(text, index);
            end != std::string_view::npos) {
            index = end;
            continue;
        }
        // A tag: every '=' outside a quoted value starts one attribute. The
        // count errs only upwards, on tags the parser would refuse anyway.
        std::size_t attributes = 0;
        char quote = 0;
        // The tag ends at the first '>' outside quotes. In <a x='1>2' y="3"> the count is 2. An
        // unclosed quote runs to the end of the text.
        for (; index < text.size() && (quote != 0 || text[index] != '>'); ++index) {
            const char character = text[index];
            if (quote != 0) {
                if (character == quote) {
                    quote = 0;
                }
            } else if (character == '"' || character == '\'') {
                quote = character;
            } else if (character == '=' && ++attributes > maxAttributes) {
                return false;
            }
        }
    }
    return true;
}

ConfigDocumentState ParseWithinLimits(tinyxml2::XMLDocument& xml, std::string_view text) {
    // Cleared first, so every refusal below leaves xml empty.
    xml.Clear();
    // Checked before the scan, so oversized text costs no pass at all.
    if (text.size() > CONFIG_DOCUMENT_MAX_BYTES) {
        return ConfigDocumentState::TooLarge;
    }
    if (!AttributesWithinLimit(text, CONFIG_ELEMENT_MAX_ATTRIBUTES)) {
        return ConfigDocumentState::TooComplex;
    }
    if (xml.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        // Cleared again so that nothing parsed before the error remains.
        xml.Clear();
        return ConfigDocumentState::Malformed;
    }
    return ConfigDocumentState::Parsed;
}

ConfigDocumentState ReadDocumentFile(tinyxml2::XMLDocument& xml, const std::filesystem::path& path,
                                     Files& files) {
    // Cleared before any early return, so every state but Parsed leaves xml empty.
    xml.Clear();
    // An empty path means no location could be made. It counts as Absent without touching the file
    // system.
    if (path.empty()) {
        return ConfigDocumentState::Absent;
    }
    // The limit is handed to the read, which reports TooLarge itself. ParseWithinLimits checks the
    // size again for text from other sources.
    const FileRead read = files.ReadWholeFile(path, CONFIG_DOCUMENT_MAX_BYTES);
    if (read.status != ReadStatus::Read) {
        return StateOfRead(read.status);
    }
    return ParseWithinLimits(xml, read.content);
}

}  // namespace zan::config
