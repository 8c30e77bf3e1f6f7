#include "picture_files.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>

namespace {

QPixmap FitEntrySize(const QPixmap& picture) {
    const QSize size(ENTRY_PICTURE_SIZE, ENTRY_PICTURE_SIZE);
    if (picture.size() == size) {
        return picture;
    }
    const QPixmap scaled = picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap fitted(size);
    fitted.fill(Qt::transparent);
    QPainter painter(&fitted);
    painter.drawPixmap((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2,
                       scaled);
    return fitted;
}

}  // namespace

QString PictureFilePath(const std::filesystem::path& programDir, const std::wstring& stored) {
    if (stored.empty()) {
        return {};
    }
    QString path = QString::fromStdWString(stored);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir(QFile::decodeName(programDir.c_str())).absoluteFilePath(path);
}

QPixmap LoadPicture(const std::filesystem::path& programDir, const std::wstring& stored) {
    const QString path = PictureFilePath(programDir, stored);
    if (path.isEmpty()) {
        return {};
    }
    QImageReader reader(path);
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
