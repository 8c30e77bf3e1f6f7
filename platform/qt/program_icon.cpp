#include "platform/program_icon.h"

#include <QDir>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace zan {

QIcon ProgramIcon() {
    // One folder per rendered size, so the sizes are the build's to choose.
    const QDir sizes(QStringLiteral(":/zansoftware/icons"));
    QIcon icon;
    for (const QString& size : sizes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        icon.addFile(sizes.filePath(size + QStringLiteral("/zansoftware-palmkey.png")));
    }
    return icon;
}

}  // namespace zan
