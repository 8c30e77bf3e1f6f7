#pragma once
// How the dialog's mode and key rows map to the document.
//
//   value                                  read                    written on OK
//   KwSet / Choose / Set                   at start: the mode      "0" default, "1" custom
//   KwRes / ComboboxEx / Num               row count (0..7)        never
//   PalmkeyCustom / Key<r> / Combination   entry index + 1         selection + 1; "0": none
//   PalmkeyCustom / Key<r> / ExePath       program path            the path on the custom-
//                                                                  program entry, else "0"
//
// Key row r (1..7) is element Key<r>. Entry i of the list stands for action
// code i + 1; the last entry asks for a program. One OK writes "Set" first,
// then for each row "ExePath" before "Combination": 1 + 2 × rows values.
// Nothing else is ever written: not "Click", not "DoubleClick", not Key0,
// not the default section.
//
// Pure: reads the opened document, returns values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config_value_writer.h"

struct ConfigDocument;

namespace zan::settings {

struct KeyAssignment {
    std::optional<int> selection;  // entry index; nullopt: no entry selected
    std::wstring programPath;
};

// The stored mode; absent or not a number: 0, default mode.
std::int32_t ReadAssignMode(const ConfigDocument& doc);

// Rows in use, 0..7; absent or not a number: 0, no rows.
int ReadKeyRowCount(const ConfigDocument& doc);

// The custom-program entry: the last one; none in an empty list.
std::optional<int> CustomProgramEntry(int entryCount);

// The entry a stored code selects: code − 1 when that is an entry, else
// none (0, negative, past the list).
std::optional<int> EntryForCode(std::int32_t code, int entryCount);

// True when the selection is the custom-program entry, whose row shows and
// saves its program path.
bool SelectsProgram(std::optional<int> selection, int entryCount);

// Rows 1..rowCount as stored. An absent "Combination" selects nothing, an
// absent "ExePath" is empty.
std::vector<KeyAssignment> ReadKeyAssignments(const ConfigDocument& doc, int rowCount,
                                              int entryCount);

// Everything one OK writes, in order; rows are the dialog's rows 1..n.
std::vector<ConfigValue> AssignmentWrites(bool customMode, const std::vector<KeyAssignment>& rows,
                                          int entryCount);

}  // namespace zan::settings
