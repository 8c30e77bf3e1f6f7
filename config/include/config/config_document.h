#pragma once
// Access to the configuration document Palmkey.xml, shared by the service and
// the settings program.
//
// A value is addressed by section / key element / attribute below the
// document's first element. Readers never fail loudly: an absent value leaves
// the caller's target as it was. A document that does not parse counts as
// empty, and so does one over the limits below: the delivered document is
// about 3 KB with at most 13 attributes to an element, so no real document
// comes near them, while a damaged or hostile one can neither exhaust memory
// nor stall the program that reads it (the parser's time grows with the
// square of the attributes of one element). Every function here is for one
// thread at a time per document.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config/config_locations.h"

namespace tinyxml2 {
class XMLDocument;
}

inline constexpr std::size_t CONFIG_DOCUMENT_MAX_BYTES = std::size_t{256} * 1024;
inline constexpr std::size_t CONFIG_ELEMENT_MAX_ATTRIBUTES = 128;

// What the last OpenConfigDocument found at the document's path. Anything
// but Parsed leaves the document empty.
enum class ConfigDocumentState {
    Parsed,
    Absent,      // no file there (or no path could be made)
    NotRegular,  // a folder, a FIFO, a device
    Unreadable,  // there, but it cannot be read (permissions, an I/O error)
    TooLarge,    // longer than CONFIG_DOCUMENT_MAX_BYTES
    TooComplex,  // an element with more than CONFIG_ELEMENT_MAX_ATTRIBUTES attributes
    Malformed,   // not a well-formed document
};

// Why a document reads as empty, for a log line: "is larger than 262144
// bytes" and the like; empty for Parsed.
std::string DescribeConfigDocumentState(ConfigDocumentState state);

struct ConfigDocument {
    // Reads and writes the real file system.
    ConfigDocument();
    // Reads and writes through files, which must outlive the document.
    explicit ConfigDocument(zan::Files& fileSystem);
    ~ConfigDocument();
    ConfigDocument(ConfigDocument&&) noexcept;
    ConfigDocument& operator=(ConfigDocument&&) noexcept;

    // Resolved by OpenConfigDocument; any length.
    std::filesystem::path path;
    // Null until the first OpenConfigDocument; afterwards always a document,
    // possibly empty.
    std::unique_ptr<tinyxml2::XMLDocument> document;
    // Set by OpenConfigDocument.
    ConfigDocumentState state = ConfigDocumentState::Absent;
    // Never null.
    zan::Files* files;
};

// Effective user id 0.
bool IsUserAdministrator();
bool IsUserAdministrator(zan::Files& files);

// Resolves the document's path (the delivered copy next to the program when
// useProgramDir, else the per-user copy, made from the delivered copy on
// first use and never refreshed from it) and parses it, replacing what the
// document held. Beside the delivered copy (Chinese) may lie an English one,
// defaultName with ".en" before its extension; a first per-user copy is made
// from it unless the locations' language is Chinese ("zh", "zh_*", "zh.*",
// "zh@*"). dataDir and dataPath use backslashes as folder separators. Paths
// of any length work. The first-use copy appears atomically, so a second
// program never parses half of it. A file that cannot be read or parsed
// within the limits gives an empty document; doc.state says why.
void OpenConfigDocument(ConfigDocument& doc, const std::wstring& defaultName,
                        const std::wstring& dataDir, const std::wstring& dataPath,
                        bool useProgramDir);
void OpenConfigDocument(ConfigDocument& doc, const std::wstring& defaultName,
                        const std::wstring& dataDir, const std::wstring& dataPath,
                        bool useProgramDir, const ConfigLocations& locations);

// Stores the value into target when present; the last matching section wins.
// A value that is not a leading decimal integer, or does not fit 32 bits, is
// absent. Always returns 1.
int ReadConfigNumber(const ConfigDocument& doc, const std::wstring& section,
                     const std::wstring& key, const std::wstring& attribute, std::int32_t& target);

// Stores the value into target when present; only the first matching section
// is examined. Characters the locale's codeset cannot hold come back as '?',
// bytes that are not UTF-8 as U+FFFD. Always returns 1.
int ReadConfigText(const ConfigDocument& doc, const std::wstring& section, const std::wstring& key,
                   const std::wstring& attribute, std::optional<std::wstring>& target);

// Sets one attribute and saves the whole document atomically. Each write
// first reloads the file, so values another program saved in between
// survive; when the file does not exist or does not parse, the document
// held in memory is used and given a declaration at its start. Any of the
// names may be null: the write then stops at that level after creating the
// levels above. An existing attribute keeps its place; a new one goes last.
// The saved file keeps its permissions, and a symbolic link stays a link
// (the file it points to is replaced).
//
// Returns 1 after a successful save. Returns 0, and leaves the file byte for
// byte as it was, when
// - a name cannot stand as an XML name;
// - the file exists but cannot be read, is no regular file (after links),
//   or is over the limits above: only a missing document is made anew;
// - the caller may not write the file (a write-protected document stays
//   locked; root may write it), or may not create files in its folder;
// - the saved text would not read back, through the readers' own rules,
//   with the value written (the parser accepts some documents it cannot
//   print faithfully, such as text after the root; the readers take the
//   first element as the root, so a value written below a "Config" that is
//   not the first element would never be seen);
// - the save itself fails (a full disk, a refused rename).
int WriteConfigValue(ConfigDocument& doc, const wchar_t* section, const wchar_t* key,
                     const wchar_t* attribute, const wchar_t* value);
