#include "config_value_writer.h"

#include "config/config_document.h"

namespace zan::settings {

bool DocumentValueWriter::Write(ConfigDocument& doc, const ConfigValue& value) {
    return WriteConfigValue(doc, value.section.c_str(), value.key.c_str(), value.attribute.c_str(),
                            value.value.c_str()) == 1;
}

WriteOutcome WriteInOrder(ConfigValueWriter& writer, ConfigDocument& doc,
                          const std::vector<ConfigValue>& values) {
    WriteOutcome outcome;
    for (const ConfigValue& value : values) {
        if (!writer.Write(doc, value)) {
            return outcome;
        }
        ++outcome.written;
    }
    outcome.complete = true;
    return outcome;
}

}  // namespace zan::settings
