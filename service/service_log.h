#pragma once
// The service's log: one line per event on stderr, which the systemd user
// unit hands to the journal. Lines from the main and the reader thread
// never interleave: each is written with a single write().

#include <string_view>

// Writes "ZanDriverSrv: <line>\n".
void ServiceLog(std::string_view line);
