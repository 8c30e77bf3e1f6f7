/*
 * Carries out a save value by value through a ConfigValueWriter, keeping the file's content from
 * before the first write so that a failure part-way through can put it back. DocumentValueWriter
 * is the writer that passes each value to WriteConfigValue.
 */
#include "config_value_writer.h"

#include "config/config_document.h"
#include "platform/files.h"

namespace zan::settings {

bool DocumentValueWriter::Write(ConfigDocument& doc, const ConfigValue& value) {
    return WriteConfigValue(doc, value.section.c_str(), value.key.c_str(), value.attribute.c_str(),
                            value.value.c_str()) == 1;
}

WriteOutcome WriteInOrder(ConfigValueWriter& writer, ConfigDocument& doc,
                          const std::vector<ConfigValue>& values) {
    const FileRead before = doc.files->ReadWholeFile(doc.path, CONFIG_DOCUMENT_MAX_BYTES);
    WriteOutcome outcome;
    for (const ConfigValue& value : values) {
        if (!writer.Write(doc, value)) {
            // When the first write fails, written is still 0 and the file was never touched.
            // Later, the old content counts as restored only if it was actually read and replacing
            // the file succeeded.
            const bool restored =
                outcome.written == 0 || (before.status == ReadStatus::Read &&
                                         doc.files->ReplaceFile(doc.path, before.content));
            outcome.result = restored ? SaveResult::NothingSaved : SaveResult::PartlySaved;
            return outcome;
        }
        ++outcome.written;
    }
    return outcome;
}

}  // namespace zan::settings
