#pragma once
// The notification popup: a small window at the bottom-right corner of the
// work area with a background picture, one or two small pictures and a line
// of text, which stays opaque for a while, fades and hides itself. Its
// steps are PromptSteps, driven by the popup's own 100 ms timer.
//
// One object serves the service's whole life: Setup and Create make it
// appear the first time; a later request goes through Refresh, whether the
// window is showing or has closed (closing only hides it).
//
// The window must never take the keyboard focus from the program in front
// of the class: it is a frameless tool window, always on top, that does not
// accept focus, is shown without being activated and grabs nothing.
//
// Layout, from a dialog template of 175 × 59 dialog units at an 8-point
// font: the picture at (9, 20), the text at (42, 23) in 96 × 34, the second
// picture at (143, 23). Pictures keep their own size from the top-left
// corner of their place, as bitmap controls do; the background is drawn
// unscaled from the window's top-left corner, and text and pictures stand
// on it transparently. Pictures are any format Qt reads, found as
// config/picture_path.h says; an empty, missing or unreadable path
// leaves its place empty (an absent background leaves the window's plain
// colour), and so does a picture that would take more than 64 MB decoded.
// The text is plain text, never markup.
//
// Main thread only; needs a QApplication.

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <string>

#include "prompt_content.h"
#include "prompt_steps.h"

class CShowMsgDlg : public QWidget {
    Q_OBJECT
public:
    // programDir: where relative picture paths are taken from.
    explicit CShowMsgDlg(std::filesystem::path programDir);
    ~CShowMsgDlg() override;
    CShowMsgDlg(const CShowMsgDlg&) = delete;
    CShowMsgDlg& operator=(const CShowMsgDlg&) = delete;

    // Takes the content and the times; the background and the times stay
    // for the popup's life.
    void Setup(const PromptContent& content, std::int32_t timeBegin, std::int32_t timeEnd);

    // Loads the content and starts the steps: the window appears at the
    // first step, 100 ms later.
    void Create();

    // New pictures and text, and the steps start again from the opaque
    // phase; the window is placed and opaque at the next step.
    void Refresh(const std::wstring& image, const std::wstring& image2, const std::wstring& text);

    const PromptSteps& Steps() const { return steps_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void OnStepTimer();
    void Apply(const PromptEffect& effect);
    void LoadContent();
    void ShowPicture(QLabel& label, const std::wstring& path);
    void PlaceAtWorkAreaCorner();

    std::filesystem::path programDir_;
    std::wstring m_strBkImage;
    std::wstring m_strImage;
    std::wstring m_strImage2;
    std::wstring m_strText;
    PromptSteps steps_{0, 0};
    QPixmap background_;
    QTimer stepTimer_;
    // Children of the window, which deletes them.
    QLabel* picture_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* picture2_ = nullptr;
};
