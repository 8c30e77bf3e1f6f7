/*
 * Loads the pictures the document names. PicturePath turns each stored text into a file path, and
 * QImageReader decodes any format Qt supports. Entry pictures are then fitted onto a transparent
 * 20 × 20 square.
 */
#include "picture_files.h"

#include <QImageReader>
#include <QPainter>
#include <QString>

#include "config/picture_path.h"

namespace {

QPixmap FitEntrySize(const QPixmap& picture) {
    const QSize size(ENTRY_PICTURE_SIZE, ENTRY_PICTURE_SIZE);
    if (picture.size() == size) {
        return picture;
    }
    // For example, a 40 × 20 picture scales to 20 × 10 and is drawn at (0, 5), centred between
    // transparent bands.
    const QPixmap scaled = picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap fitted(size);
    fitted.fill(Qt::transparent);
    QPainter painter(&fitted);
    painter.drawPixmap((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2,
                       scaled);
    return fitted;
}

}  // namespace

QPixmap LoadPicture(const std::filesystem::path& programDir, const std::wstring& stored) {
    const std::filesystem::path path = PicturePath(programDir, stored);
    // An empty path gives a null pixmap without opening any file.
    if (path.empty()) {
        return {};
    }
    QImageReader reader(QString::fromStdString(path.string()));
    // Applies the orientation recorded in the image's metadata, so a rotated photo shows upright.
    reader.setAutoTransform(true);
    return QPixmap::fromImage(reader.read());
}

std::vector<QPixmap> LoadEntryPictures(const std::filesystem::path& programDir,
                                       const std::vector<std::wstring>& stored) {
    std::vector<QPixmap> pictures;
    for (const std::wstring& path : stored) {
        const QPixmap picture = LoadPicture(programDir, path);
        if (!picture.isNull()) {
            pictures.push_back(FitEntrySize(picture));
        }
    }
    return pictures;
}
