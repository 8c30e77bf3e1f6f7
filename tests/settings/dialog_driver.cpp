#include "dialog_driver.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace settings_test {

QApplication& Application() {
    static int argc = 1;
    static char name[] = "settings_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's post routines would run after statics
    // they use are gone.
    static auto* application = new QApplication(argc, argv);
    return *application;
}

void ChooseEntry(QComboBox& box, int index) {
    // As a keyboard user does: open the list, move to the entry, press Enter.
    box.showPopup();
    QAbstractItemView& list = *box.view();
    list.setCurrentIndex(list.model()->index(index, box.modelColumn(), list.rootIndex()));
    QTest::keyClick(&list, Qt::Key_Return);
    if (list.isVisible()) {
        box.hidePopup();
    }
}

MessageBoxAnswer::MessageBoxAnswer() {
    QTimer::singleShot(0, &context_, [this] { Look(200); });
}

void MessageBoxAnswer::Look(int attemptsLeft) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box != nullptr && box->isVisible()) {
            seen_ = true;
            text_ = box->text();
            box->defaultButton() != nullptr ? box->defaultButton()->click() : box->accept();
            return;
        }
    }
    if (attemptsLeft > 0) {
        QTimer::singleShot(10, &context_, [this, attemptsLeft] { Look(attemptsLeft - 1); });
    }
}

}  // namespace settings_test
