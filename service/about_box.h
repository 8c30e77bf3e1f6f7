#pragma once
// The about box of the system menu's command 16: the program's name and
// version and an OK button. Needs a QApplication; main thread only.
//
// One box at a time, and never a nested event loop: a request while the box
// is open raises it. Each request used to run the box modally inside the
// message handler, so a burst of requests nested one loop per request until
// the stack ran out.

#include <memory>

class QDialog;

class AboutBox {
public:
    AboutBox();
    ~AboutBox();
    AboutBox(const AboutBox&) = delete;
    AboutBox& operator=(const AboutBox&) = delete;

    // Shows the box, or raises it when it is open already; returns at once.
    void Show();
    // The box while it is open, else null.
    QDialog* OpenBox() const;

private:
    std::unique_ptr<QDialog> box_;
};
