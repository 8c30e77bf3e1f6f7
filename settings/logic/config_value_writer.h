#pragma once
// The one way the settings program changes the document: value by value,
// each write saving the whole file. A port, so that tests can watch the file
// after every write or make a write fail.
//
// Single thread: the dialog's.

#include <cstddef>
#include <string>
#include <vector>

struct ConfigDocument;

namespace zan::settings {

// One attribute of one key element of one section, and its new text.
struct ConfigValue {
    std::wstring section;
    std::wstring key;
    std::wstring attribute;
    std::wstring value;
    friend bool operator==(const ConfigValue&, const ConfigValue&) = default;
};

class ConfigValueWriter {
public:
    virtual ~ConfigValueWriter() = default;
    // True once the value is saved in the document's file; false when the
    // file was left as it was (the save failed or was refused).
    virtual bool Write(ConfigDocument& doc, const ConfigValue& value) = 0;
};

// Writes through WriteConfigValue: reload, change, atomic save.
class DocumentValueWriter final : public ConfigValueWriter {
public:
    bool Write(ConfigDocument& doc, const ConfigValue& value) override;
};

// What a save left in the document's file.
enum class SaveResult {
    Saved,         // every value
    NothingSaved,  // the file as it was before the first write
    PartlySaved,   // the values written before the failure, among the old ones
};

struct WriteOutcome {
    std::size_t written = 0;  // writes that succeeded, from the first
    SaveResult result = SaveResult::Saved;
};

// Writes the values in order and stops at the first that fails: the ones
// after it would meet the same full disk or locked file, and the caller
// reports the failure instead of carrying on. The file's content from before
// the first write is kept; when a later write fails, it is put back
// atomically through the document's files, so that the service never loads
// half a save. Only when that fails too, or there was no file to put back,
// are the earlier values left in the file. On success the writes are exactly
// the values, in order, and nothing else.
WriteOutcome WriteInOrder(ConfigValueWriter& writer, ConfigDocument& doc,
                          const std::vector<ConfigValue>& values);

}  // namespace zan::settings
