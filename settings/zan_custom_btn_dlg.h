#pragma once
// The settings dialog: the user picks default or custom mode and one action
// for each key row; OK saves the choices into the document and asks the
// running button service to reload it. Texts, pictures and the number of
// rows come from the document; the form's own captions show where it gives
// none.
//
// Life: the constructor builds the form at the dialog's 9-point font;
// OnInitDialog sets the icon, reads the document and fills the controls, as
// DoModal does before it runs the dialog. After that only the user's
// actions change anything, and the document on disk changes only on OK.
// Everything runs on the GUI thread.

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_document.h"
#include "config_value_writer.h"
#include "count_limits.h"
#include "dialog_texts.h"
#include "platform/window_system.h"
#include "program_file_chooser.h"

namespace Ui {
class ZanCustomBtnForm;
}
class QComboBox;
class QRadioButton;
class QLabel;
class ElidedPathLabel;

// What the dialog reaches outside itself. The defaults come from the
// process (the program's folder, $XDG_CONFIG_HOME, effective uid 0, the
// user's window endpoints, Qt's file dialog, the document writer); tests
// set their own. Pointers are not owned and must outlive the dialog.
struct SettingsEnvironment {
    ConfigLocations locations = ConfigLocations::ForThisProcess();
    std::optional<bool> administrator;                   // nullopt: IsUserAdministrator()
    zan::WindowSystem* windows = nullptr;                // reload notice
    ProgramFileChooser* fileChooser = nullptr;           // custom-program entry
    zan::settings::ConfigValueWriter* writer = nullptr;  // every save
};

class CZanCustomBtnDlg : public QDialog {
    Q_OBJECT
public:
    explicit CZanCustomBtnDlg(SettingsEnvironment environment = {}, QWidget* parent = nullptr);
    ~CZanCustomBtnDlg() override;
    CZanCustomBtnDlg(const CZanCustomBtnDlg&) = delete;
    CZanCustomBtnDlg& operator=(const CZanCustomBtnDlg&) = delete;

    // Icon, LoadDialogTexts, SetupControls, focus on OK.
    void OnInitDialog();
    // OnInitDialog, then runs the dialog until it closes: Accepted after a
    // saved OK, Rejected after Cancel, Escape or the close box.
    int DoModal();

    // Opens the document and reads the dialog's texts, pictures and counts.
    void LoadDialogTexts();
    // Entry list, captions, pictures, mode and the stored assignments.
    void SetupControls();
    // 0: default mode (rows in use disabled, their choices kept); any other
    // value: custom mode.
    void SetAssignMode(std::int32_t mode);
    // Row 1..7 chose an entry. The custom-program entry asks for a program on
    // rows in use; everything else leaves the path as it is.
    void OnKeyComboSelChange(int row);
    // The chosen program's full path; empty when the user chose none.
    QString ChooseProgramFile();
    // Selects each row's stored entry and shows the program of rows on the
    // custom-program entry.
    void LoadAssignments();
    // Writes the mode and every row in use, in order, stopping at the first
    // write that fails; a save that fails after its first write is undone
    // where the old file can be put back.
    zan::settings::SaveResult SaveAssignments();

    // Handlers.
    // Saves, posts the reload notice and closes with Accepted; a save that
    // fails is reported in a message box that says whether the old settings
    // stay or some new ones were saved, and the dialog stays open with the
    // user's choices and posts nothing.
    void OnOkButton();
    void OnCancelButton();
    void OnDefaultRadio();
    void OnCustomRadio();

    // The form's controls, for the program's tests and screenshots.
    const Ui::ZanCustomBtnForm& Form() const { return *form_; }
    const ConfigDocument& Document() const { return document_; }
    int KeyRowCount() const { return keyRowCount_; }
    int EntryCount() const { return static_cast<int>(texts_.entryTexts.size()); }

private:
    int RowsWithStorage() const;
    void ApplyCaptions();
    void ShowPictures();
    void FillEntryLists();
    QComboBox& KeyCombo(int row) const;
    ElidedPathLabel& PathLabel(int row) const;
    void ReportFailedSave(zan::settings::SaveResult result);

    SettingsEnvironment environment_;
    std::unique_ptr<Ui::ZanCustomBtnForm> form_;
    std::array<QComboBox*, zan::settings::KEY_ROW_CONTROL_COUNT> keyCombos_{};
    std::array<ElidedPathLabel*, zan::settings::KEY_ROW_CONTROL_COUNT> pathLabels_{};

    QIcon icon_;
    std::int32_t chooseSet_ = 0;
    int keyRowCount_ = 0;
    std::vector<std::optional<int>> keySelection_;
    ConfigDocument document_;
    std::vector<std::wstring> keyProgramPath_;
    std::vector<QPixmap> entryImages_;
    zan::settings::DialogTexts texts_;
    bool initialised_ = false;
};
