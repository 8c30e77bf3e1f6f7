/*
 * Keeps the whole path in path_ and recomputes the shown text, elided in the middle to the label's
 * width, whenever the path, the size or the font changes.
 */
#include "elided_path_label.h"

#include <QEvent>
#include <QFontMetrics>

ElidedPathLabel::ElidedPathLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void ElidedPathLabel::SetPath(const QString& path) {
    path_ = path;
    setToolTip(path);
    ShowWhatFits();
}

void ElidedPathLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    ShowWhatFits();
}

void ElidedPathLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        ShowWhatFits();
    }
}

void ElidedPathLabel::ShowWhatFits() {
    // contentsRect leaves out the margins, so the elided text fits inside them.
    setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, contentsRect().width()));
}
