/*
 * Maps the document to the dialog's key rows and back: it reads the mode, the row count and each
 * row's code and program path, and builds the ordered values one OK writes. A stored code is an
 * entry index plus 1, with 0 meaning no entry. The last entry of the list is the custom-program
 * one.
 */
#include "key_assignments.h"

#include "config/config_document.h"
#include "count_limits.h"

namespace zan::settings {

namespace {

const std::wstring CUSTOM_SECTION = L"PalmkeyCustom";
// What "ExePath" holds for a row that starts no program.
const std::wstring NO_PROGRAM = L"0";

std::wstring KeyElement(int row) {
    return L"Key" + std::to_wstring(row);
}

}  // namespace

std::int32_t ReadAssignMode(const ConfigDocument& doc) {
    std::int32_t mode = 0;
    ReadConfigNumber(doc, L"KwSet", L"Choose", L"Set", mode);
    return mode;
}

int ReadKeyRowCount(const ConfigDocument& doc) {
    std::int32_t count = 0;
    ReadConfigNumber(doc, L"KwRes", L"ComboboxEx", L"Num", count);
    // A stored Num of 12 gives 7, the rows the dialog has controls for; -1 gives 0.
    return BoundedCount(count, KEY_ROW_CONTROL_COUNT);
}

std::optional<int> CustomProgramEntry(int entryCount) {
    // With 12 entries the custom-program entry is index 11; an empty list has none.
    return entryCount > 0 ? std::optional(entryCount - 1) : std::nullopt;
}

std::optional<int> EntryForCode(std::int32_t code, int entryCount) {
    // With 12 entries, code 1 gives index 0 and code 12 gives index 11. Codes 0, -3 and 13 select
    // nothing.
    return code >= 1 && code <= entryCount ? std::optional(static_cast<int>(code) - 1)
                                           : std::nullopt;
}

bool SelectsProgram(std::optional<int> selection, int entryCount) {
    // The first test is needed because two empty optionals compare equal. Without it, no selection
    // in an empty list would count as choosing a program.
    return selection && selection == CustomProgramEntry(entryCount);
}

std::vector<KeyAssignment> ReadKeyAssignments(const ConfigDocument& doc, int rowCount,
                                              int entryCount) {
    std::vector<KeyAssignment> rows(
        static_cast<std::size_t>(BoundedCount(rowCount, KEY_ROW_CONTROL_COUNT)));
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const std::wstring key = KeyElement(static_cast<int>(index) + 1);
        // An absent code reads as 0, which selects nothing, as a stored 0 does.
        std::int32_t code = 0;
        ReadConfigNumber(doc, CUSTOM_SECTION, key, L"Combination", code);
        rows[index].selection = EntryForCode(code, entryCount);
        std::optional<std::wstring> path;
        ReadConfigText(doc, CUSTOM_SECTION, key, L"ExePath", path);
        rows[index].programPath = path.value_or(std::wstring());
    }
    return rows;
}

std::vector<ConfigValue> AssignmentWrites(bool customMode, const std::vector<KeyAssignment>& rows,
                                          int entryCount) {
    std::vector<ConfigValue> values;
    // One "Set" value plus two per row, matching the pushes below.
    values.reserve(1 + 2 * rows.size());
    values.push_back({L"KwSet", L"Choose", L"Set", customMode ? L"1" : L"0"});
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const KeyAssignment& row = rows[index];
        const std::wstring key = KeyElement(static_cast<int>(index) + 1);
        values.push_back(
            {CUSTOM_SECTION, key, L"ExePath",
             SelectsProgram(row.selection, entryCount) ? row.programPath : NO_PROGRAM});
        values.push_back(
            {CUSTOM_SECTION, key, L"Combination", std::to_wstring(row.selection.value_or(-1) + 1)});
    }
    return values;
}

}  // namespace zan::settings
