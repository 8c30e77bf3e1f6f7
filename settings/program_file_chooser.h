#pragma once
// The file chooser that the custom-program entry opens. A seam: the dialog
// asks it for a path, tests answer in the user's place.
//
// GUI thread only.

#include <QFileDialog>
#include <QString>

class QWidget;

class ProgramFileChooser {
public:
    virtual ~ProgramFileChooser() = default;
    // Modal to owner. The full path of the chosen file; empty when the user
    // chose none.
    virtual QString ChooseProgramFile(QWidget* owner) = 0;
};

// Qt's file dialog (the desktop's own where it offers one), opened in
// /usr/bin. Its first filter shows programs: executable files and the
// .desktop entries of installed applications (the service starts such an
// entry as the application it describes); the second shows all files.
// Desktop dialogs filter by name only, so there both show every file.
class QtProgramFileChooser final : public ProgramFileChooser {
public:
    QString ChooseProgramFile(QWidget* owner) override;
};

// The dialog QtProgramFileChooser runs, set up and not yet shown.
class ProgramFileDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit ProgramFileDialog(QWidget* owner);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FollowFilter(const QString& filter);
    class ProgramFilter* programFilter_ = nullptr;
};
