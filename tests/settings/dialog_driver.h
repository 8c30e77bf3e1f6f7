#pragma once
// Drives the settings dialog as a person would, on whatever platform Qt
// runs on: entries are chosen through the choice box's own list, message
// boxes are read and answered when they come up.

#include <QApplication>
#include <QObject>
#include <QString>
#include <functional>

class QComboBox;

namespace settings_test {

// The process's QApplication, made on first use.
QApplication& Application();

// Opens the box's list and chooses entry `index` in it.
void ChooseEntry(QComboBox& box, int index);

// Arms a watcher that, once a message box is open, stores its text and
// presses its default button. Call before the action that opens it; the
// watch ends with the object.
class MessageBoxAnswer {
public:
    MessageBoxAnswer();
    bool seen() const { return seen_; }
    const QString& text() const { return text_; }

private:
    void Look(int attemptsLeft);
    bool seen_ = false;
    QString text_;
    QObject context_;
};

}  // namespace settings_test
