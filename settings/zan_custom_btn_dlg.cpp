/*
 * Runs the settings dialog. The constructor builds the form in pixels from dialog units.
 * OnInitDialog, called by DoModal, opens the document, reads its texts and pictures and fills the
 * controls. OK collects the rows and writes them in order; only after a full save does it notify
 * the service and close. keyProgramPath_ holds one path per loaded row, and RowsWithStorage keeps
 * every row access within those slots and the current row count. SettingsEnvironment may supply
 * the writer, window system and file chooser in place of the real ones.
 */
#include "zan_custom_btn_dlg.h"

#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>

#include "elided_path_label.h"
#include "form_units.h"
#include "key_assignments.h"
#include "own_texts.h"
#include "picture_files.h"
#include "platform/endpoints.h"
#include "platform/program_icon.h"
#include "reload_notice.h"
#include "service_constants.h"
#include "ui_zan_custom_btn_dlg.h"

namespace {

using zan::settings::KeyAssignment;

// The template's font size; the family is the desktop's.
constexpr int TEMPLATE_FONT_POINTS = 9;

// currentIndex is -1 for an empty list or one with nothing selected. That becomes nullopt, which
// saves as code 0.
std::optional<int> SelectionOf(const QComboBox& combo) {
    const int index = combo.currentIndex();
    return index >= 0 ? std::optional(index) : std::nullopt;
}

// The radio buttons are multi-line: a caption wider than the button breaks
// into lines instead of being cut off.
QString WrappedCaption(const QString& text, const QRadioButton& button) {
    const QStyle& style = *button.style();
    // The space for text is the button's width less the round indicator and its gap. For example,
    // 200 pixels less 13 and 4 leaves 183.
    const int width = button.width() -
                      style.pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &button) -
                      style.pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &button);
    // Without a positive width there is nothing to wrap to, and a caption that already fits is
    // kept unchanged.
    if (width <= 0 || button.fontMetrics().horizontalAdvance(text) <= width) {
        return text;
    }
    QTextLayout layout(text, button.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // Each line gets the full width. Breaks fall at word boundaries, or inside a word too long for
    // one line, and each line is trimmed of the spaces at its break.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // The width is measured at the button's current size, so this must run after
    // ConvertFormFromDialogUnits has sized the form.
    return lines.join(QLatin1Char('\n'));
}

void ShowPicture(QLabel& control, const QPixmap& picture) {
    control.setPixmap(picture);
    // A null picture has size 0 × 0, so the label shrinks to nothing instead of leaving an empty
    // box.
    control.resize(picture.size());
}

}  // namespace

CZanCustomBtnDlg::CZanCustomBtnDlg(SettingsEnvironment environment, QWidget* parent)
    : QDialog(parent),
      environment_(std::move(environment)),
      form_(std::make_unique<Ui::ZanCustomBtnForm>()) {
    // The font is set before setupUi so that the widgets inherit the 9-point size. The dialog
    // units are then taken from that same font; reversing the order would size the form for
    // another font.
    QFont templateFont = font();
    templateFont.setPointSize(TEMPLATE_FONT_POINTS);
    setFont(templateFont);
    form_->setupUi(this);
    ConvertFormFromDialogUnits(*this, zan::BaseUnitsOf(font()));
    // Title, system menu and close button only. With CustomizeWindowHint there are no minimise or
    // maximise buttons, matching the fixed size the conversion set.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    keyCombos_ = {form_->keyCombo1, form_->keyCombo2, form_->keyCombo3, form_->keyCombo4,
                  form_->keyCombo5, form_->keyCombo6, form_->keyCombo7};
    pathLabels_ = {form_->pathLabel1, form_->pathLabel2, form_->pathLabel3, form_->pathLabel4,
                   form_->pathLabel5, form_->pathLabel6, form_->pathLabel7};

    connect(form_->okButton, &QPushButton::clicked, this, &CZanCustomBtnDlg::OnOkButton);
    connect(form_->cancelButton, &QPushButton::clicked, this, &CZanCustomBtnDlg::OnCancelButton);
    connect(form_->defaultRadio, &QRadioButton::clicked, this, &CZanCustomBtnDlg::OnDefaultRadio);
    connect(form_->customRadio, &QRadioButton::clicked, this, &CZanCustomBtnDlg::OnCustomRadio);
    // All seven combo boxes are connected whatever the document's row count; OnKeyComboSelChange
    // ignores rows beyond the stored ones.
    for (int row = 1; row <= zan::settings::KEY_ROW_CONTROL_COUNT; ++row) {
        // A user's choice, also of the entry already shown; never a
        // selection the dialog makes itself.
        connect(&KeyCombo(row), &QComboBox::activated, this,
                [this, row] { OnKeyComboSelChange(row); });
    }
}

CZanCustomBtnDlg::~CZanCustomBtnDlg() = default;

void CZanCustomBtnDlg::OnInitDialog() {
    // A second DoModal would otherwise reopen the document and refill the controls, discarding the
    // user's current choices.
    if (initialised_) {
        return;
    }
    initialised_ = true;
    icon_ = zan::ProgramIcon();
    setWindowIcon(icon_);
    LoadDialogTexts();
    SetupControls();
    form_->okButton->setFocus();
}

int CZanCustomBtnDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CZanCustomBtnDlg::LoadDialogTexts() {
    // The environment's administrator flag, when given, replaces the check on the current user.
    OpenConfigDocument(document_, std::wstring(DOCUMENT_FILE_NAME), std::wstring(DOCUMENT_FOLDER),
                       std::wstring(DOCUMENT_RELATIVE_PATH),
                       environment_.administrator.value_or(IsUserAdministrator()),
                       environment_.locations);
    texts_ = zan::settings::ReadDialogTexts(document_);
}

void CZanCustomBtnDlg::SetupControls() {
    // Pictures load before the lists are filled, because FillEntryLists pairs entry i with picture
    // i.
    entryImages_ = LoadEntryPictures(environment_.locations.programDir, texts_.entryPicturePaths);
    FillEntryLists();
    ApplyCaptions();
    setWindowTitle(QString::fromStdWString(texts_.windowTitle));
    ShowPictures();
    chooseSet_ = zan::settings::ReadAssignMode(document_);
    // SetAssignMode reads the row count itself to enable the stored rows' combo boxes;
    // LoadAssignments reads it again straight after.
    SetAssignMode(chooseSet_);
    LoadAssignments();
}

void CZanCustomBtnDlg::FillEntryLists() {
    for (QComboBox* combo : keyCombos_) {
        combo->clear();
        for (std::size_t entry = 0; entry < texts_.entryTexts.size(); ++entry) {
            // A picture that failed to load moved the later ones up, so the last entries may have
            // fewer pictures than texts and get an empty icon.
            const QIcon picture =
                entry < entryImages_.size() ? QIcon(entryImages_[entry]) : QIcon();
            combo->addItem(picture, QString::fromStdWString(texts_.entryTexts[entry]));
        }
        // A filled list starts without a selection; only stored codes select.
        combo->setCurrentIndex(-1);
    }
}

void CZanCustomBtnDlg::ApplyCaptions() {
    // The document lists Cancel before OK, hence this order.
    const std::array<QPushButton*, 2> buttons = {form_->cancelButton, form_->okButton};
    const std::array<QRadioButton*, 2> radios = {form_->defaultRadio, form_->customRadio};
    const std::array<QLabel*, zan::settings::KEY_ROW_CONTROL_COUNT> labels = {
        form_->keyLabel1, form_->keyLabel2, form_->keyLabel3, form_->keyLabel4,
        form_->keyLabel5, form_->keyLabel6, form_->keyLabel7};
    // Texts beyond the controls have nowhere to go; controls beyond the
    // texts keep the form's captions.
    for (std::size_t i = 0; i < std::min(buttons.size(), texts_.buttonTexts.size()); ++i) {
        buttons[i]->setText(QString::fromStdWString(texts_.buttonTexts[i]));
    }
    for (std::size_t i = 0; i < std::min(radios.size(), texts_.radioTexts.size()); ++i) {
        radios[i]->setText(
            WrappedCaption(QString::fromStdWString(texts_.radioTexts[i]), *radios[i]));
    }
    for (std::size_t i = 0; i < std::min(labels.size(), texts_.labelTexts.size()); ++i) {
        labels[i]->setText(QString::fromStdWString(texts_.labelTexts[i]));
    }
}

void CZanCustomBtnDlg::ShowPictures() {
    const std::filesystem::path& programDir = environment_.locations.programDir;
    ShowPicture(*form_->defaultPicture, LoadPicture(programDir, texts_.defaultPicturePath));
    ShowPicture(*form_->titlePicture, LoadPicture(programDir, texts_.titlePicturePath));
}

void CZanCustomBtnDlg::SetAssignMode(std::int32_t mode) {
    keyRowCount_ = zan::settings::ReadKeyRowCount(document_);
    // Any nonzero mode counts as custom, so a stored 2 checks the custom button and saves back as
    // "1".
    const bool custom = mode != 0;
    (custom ? form_->customRadio : form_->defaultRadio)->setChecked(true);
    // Only the stored rows are enabled or disabled; combo boxes beyond them keep the form's state.
    for (int row = 1; row <= keyRowCount_; ++row) {
        KeyCombo(row).setEnabled(custom);
    }
}

void CZanCustomBtnDlg::LoadAssignments() {
    keyRowCount_ = zan::settings::ReadKeyRowCount(document_);
    const std::vector<KeyAssignment> rows =
        zan::settings::ReadKeyAssignments(document_, keyRowCount_, EntryCount());
    keySelection_.clear();
    keyProgramPath_.clear();
    for (const KeyAssignment& row : rows) {
        keySelection_.push_back(row.selection);
        keyProgramPath_.push_back(row.programPath);
    }
    for (int row = 1; row <= static_cast<int>(rows.size()); ++row) {
        const KeyAssignment& stored = rows[static_cast<std::size_t>(row - 1)];
        // No stored selection sets index -1, so the box shows nothing.
        KeyCombo(row).setCurrentIndex(stored.selection.value_or(-1));
        // Only a row on the custom-program entry shows its path. Other rows keep their path in
        // keyProgramPath_ unseen, and saving writes "0" for them.
        if (zan::settings::SelectsProgram(stored.selection, EntryCount())) {
            PathLabel(row).SetPath(QString::fromStdWString(stored.programPath));
        }
    }
}

int CZanCustomBtnDlg::RowsWithStorage() const {
    // The count is read again at each mode change; rows the document did not
    // have when the assignments were loaded were never shown, so they are
    // never saved either.
    return std::min(keyRowCount_, static_cast<int>(keyProgramPath_.size()));
}

void CZanCustomBtnDlg::OnKeyComboSelChange(int row) {
    // keyProgramPath_ has slots only for loaded rows; without this check a later row would index
    // past it.
    if (row < 1 || row > RowsWithStorage()) {
        return;
    }
    // Picking any other entry leaves the earlier path in place; it is saved as "0" anyway.
    if (!zan::settings::SelectsProgram(SelectionOf(KeyCombo(row)), EntryCount())) {
        return;
    }
    // A cancelled chooser returns an empty path, which clears both the stored path and the label.
    const QString program = ChooseProgramFile();
    keyProgramPath_[static_cast<std::size_t>(row - 1)] = program.toStdWString();
    PathLabel(row).SetPath(program);
}

QString CZanCustomBtnDlg::ChooseProgramFile() {
    // An environment's chooser, such as a test's, answers in place of the file dialog.
    if (environment_.fileChooser != nullptr) {
        return environment_.fileChooser->ChooseProgramFile(this);
    }
    QtProgramFileChooser chooser;
    return chooser.ChooseProgramFile(this);
}

zan::settings::SaveResult CZanCustomBtnDlg::SaveAssignments() {
    // Only RowsWithStorage rows are saved. For example, with 3 loaded rows and a count now read as
    // 5, rows 4 and 5 are left out.
    std::vector<KeyAssignment> rows(static_cast<std::size_t>(RowsWithStorage()));
    for (std::size_t index = 0; index < rows.size(); ++index) {
        rows[index].selection = SelectionOf(KeyCombo(static_cast<int>(index) + 1));
        rows[index].programPath = keyProgramPath_[index];
    }
    const auto values =
        zan::settings::AssignmentWrites(!form_->defaultRadio->isChecked(), rows, EntryCount());
    zan::settings::DocumentValueWriter documentWriter;
    zan::settings::ConfigValueWriter& writer =
        environment_.writer != nullptr ? *environment_.writer : documentWriter;
    return zan::settings::WriteInOrder(writer, document_, values).result;
}

void CZanCustomBtnDlg::OnOkButton() {
    const zan::settings::SaveResult saved = SaveAssignments();
    // On any failure the dialog stays open with the user's choices, so OK can be pressed again. No
    // reload notice follows a partial save.
    if (saved != zan::settings::SaveResult::Saved) {
        ReportFailedSave(saved);
        return;
    }
    zan::LinuxWindowSystem endpoints;
    zan::WindowSystem& windows =
        environment_.windows != nullptr ? *environment_.windows : endpoints;
    // The result is ignored: with no service running, the saved values are read when it next loads
    // the document.
    zan::settings::PostReloadNotice(windows);
    accept();
}

void CZanCustomBtnDlg::ReportFailedSave(zan::settings::SaveResult result) {
    const OwnTexts& texts = OwnTextsFor();
    const QString path = document_.path.empty()
                             ? QString::fromStdWString(std::wstring(DOCUMENT_FILE_NAME))
                             : QFile::decodeName(document_.path.c_str());
    const QString message =
        result == zan::settings::SaveResult::PartlySaved
            ? texts.savedPartly + QStringLiteral("\n\n") + texts.savedPartlyDetails.arg(path)
            : texts.saveFailed + QStringLiteral("\n\n") + texts.saveFailedDetails.arg(path);
    // Plain text throughout: a path may hold anything, markup included.
    QMessageBox box(QMessageBox::Warning,
                    windowTitle().isEmpty() ? QStringLiteral("ZanCustomBtn") : windowTitle(),
                    message, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void CZanCustomBtnDlg::OnCancelButton() {
    // Cancel writes nothing, so values left by an earlier partly saved OK stay in the file.
    reject();
}

void CZanCustomBtnDlg::OnDefaultRadio() {
    // A mode change updates the controls only; nothing is written until OK.
    SetAssignMode(0);
}

void CZanCustomBtnDlg::OnCustomRadio() {
    SetAssignMode(1);
}

QComboBox& CZanCustomBtnDlg::KeyCombo(int row) const {
    // at() throws std::out_of_range for a row outside 1..7 instead of reading past the array.
    return *keyCombos_.at(static_cast<std::size_t>(row - 1));
}

ElidedPathLabel& CZanCustomBtnDlg::PathLabel(int row) const {
    return *pathLabels_.at(static_cast<std::size_t>(row - 1));
}
