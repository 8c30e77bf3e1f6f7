#pragma once
// Reading a document's text into a parsed document within the limits that
// keep a damaged or hostile file from exhausting memory or stalling the
// program that reads it. The reader, the writer and the writer's check of
// its own result all go through here, so all three agree on what counts as
// readable.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "config/config_document.h"

namespace tinyxml2 {
class XMLDocument;
}

namespace zan {
class Files;
}

namespace zan::config {

// False when an element of the text would have more than maxAttributes
// attributes. The parser compares each new attribute with all earlier ones
// of its element, so parsing time grows with the square of that number;
// this scan is linear and runs before the parser.
bool AttributesWithinLimit(std::string_view text, std::size_t maxAttributes);

// Parses text into xml: Parsed, TooComplex or Malformed. On anything but
// Parsed, xml is left empty.
ConfigDocumentState ParseWithinLimits(tinyxml2::XMLDocument& xml, std::string_view text);

// Reads the file at path and parses it: Parsed, or why not. On anything but
// Parsed, xml is left empty.
ConfigDocumentState ReadDocumentFile(tinyxml2::XMLDocument& xml, const std::filesystem::path& path,
                                     Files& files);

}  // namespace zan::config
