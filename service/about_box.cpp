#include "about_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/program_icon.h"

namespace {

constexpr int ICON_SIZE = 48;

}  // namespace

void ShowAboutBox(QWidget* parent) {
    QDialog box(parent);
    box.setWindowTitle(QStringLiteral("关于 ZanDriverSrv"));
    const QIcon icon = zan::ProgramIcon();
    box.setWindowIcon(icon);
    auto* layout = new QVBoxLayout(&box);
    auto* row = new QHBoxLayout();
    auto* picture = new QLabel(&box);
    picture->setPixmap(icon.pixmap(ICON_SIZE, ICON_SIZE));
    picture->setAlignment(Qt::AlignTop);
    row->addWidget(picture);
    auto* texts = new QVBoxLayout();
    texts->addWidget(new QLabel(QStringLiteral("ZanDriverSrv，1.0 版"), &box));
    texts->addWidget(new QLabel(QStringLiteral("Palmkey button service"), &box));
    row->addLayout(texts);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(&box);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    layout->addWidget(buttons);
    box.exec();
}
