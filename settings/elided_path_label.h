#pragma once
// A one-line label for a program path. A path wider than the label gives up
// its middle to "…", so that the start of the folder and the program's name
// both stay readable; the whole path is the label's tooltip.

#include <QLabel>
#include <QString>

class ElidedPathLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedPathLabel(QWidget* parent = nullptr);

    void SetPath(const QString& path);
    // The whole path, as set; text() is what fits.
    const QString& Path() const { return path_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowWhatFits();

    QString path_;
};
