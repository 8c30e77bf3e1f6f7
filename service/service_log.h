#pragma once
// The service's log: one line per call on standard error, which the session
// (journald for the systemd unit) keeps. Safe from any thread: each line is
// one write, so lines from the two threads never mix.

#include <string_view>

void LogLine(std::string_view line);
