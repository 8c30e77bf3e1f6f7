#pragma once
// The pictures the document names, found as config/picture_path.h says;
// any format Qt reads will do.

#include <QPixmap>
#include <filesystem>
#include <string>
#include <vector>

// Null when nothing is stored, or the file is missing or no picture.
QPixmap LoadPicture(const std::filesystem::path& programDir, const std::wstring& stored);

// Entry pictures are 20 × 20 pixels.
inline constexpr int ENTRY_PICTURE_SIZE = 20;

// The entry pictures that load, in order, each 20 × 20 (a larger or smaller
// one is scaled to fit). One that does not load is left out, so the ones
// after it move up a place.
std::vector<QPixmap> LoadEntryPictures(const std::filesystem::path& programDir,
                                       const std::vector<std::wstring>& stored);
