/*
 * Builds the about dialog on the first Show and keeps it for later requests, so each request after
 * that shows and raises the same non-modal box instead of making another. OpenBox reports the box
 * only while it is visible.
 */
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

// The dialog is the parent of every label and layout, so returning it keeps them all alive. OK
// calls accept, which hides the box without destroying it.
std::unique_ptr<QDialog> MakeBox() {
    auto box = std::make_unique<QDialog>();
    box->setWindowTitle(QStringLiteral("关于 ZanDriverSrv"));
    const QIcon icon = zan::ProgramIcon();
    box->setWindowIcon(icon);
    auto* layout = new QVBoxLayout(box.get());
    auto* row = new QHBoxLayout();
    auto* picture = new QLabel(box.get());
    picture->setPixmap(icon.pixmap(ICON_SIZE, ICON_SIZE));
    picture->setAlignment(Qt::AlignTop);
    row->addWidget(picture);
    auto* texts = new QVBoxLayout();
    texts->addWidget(new QLabel(QStringLiteral("ZanDriverSrv，1.0 版"), box.get()));
    texts->addWidget(new QLabel(QStringLiteral("Palmkey 按键服务"), box.get()));
    row->addLayout(texts);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(box.get());
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    QObject::connect(ok, &QPushButton::clicked, box.get(), &QDialog::accept);
    layout->addWidget(buttons);
    return box;
}

}  // namespace

AboutBox::AboutBox() = default;
AboutBox::~AboutBox() = default;

void AboutBox::Show() {
    // The box is built on the first request only, so at most one ever exists.
    if (!box_) {
        box_ = MakeBox();
    }
    // show returns at once, unlike exec, so no nested event loop runs here.
    box_->show();
    box_->raise();
    box_->activateWindow();
}

// Null once OK or closing has hidden the box, even though the object lives on until AboutBox ends.
QDialog* AboutBox::OpenBox() const {
    return box_ && box_->isVisible() ? box_.get() : nullptr;
}
