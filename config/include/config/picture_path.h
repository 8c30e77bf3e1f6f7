#pragma once
// Where a picture the document names lies, for every program that shows one
// (the popup, the settings dialog).
//
// An absolute path stands as it is; a relative one is taken from the program
// folder, not from the current folder, which for a service or a program
// started from a menu is arbitrary. Backslashes are folder separators:
// documents written on the original platform use them. The result's bytes
// are the name's UTF-8, as Qt names files.

#include <filesystem>
#include <string_view>

// Empty when the document names no picture.
std::filesystem::path PicturePath(const std::filesystem::path& programDir,
                                  std::wstring_view stored);
