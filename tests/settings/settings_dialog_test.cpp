// The settings dialog as a person uses it, on Qt's offscreen platform: what
// it shows from the document, what each control does, and what OK, Cancel,
// Escape and the close box leave in the file and send to a listening
// service endpoint.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <array>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>

#include "config_value_writer.h"
#include "dialog_driver.h"
#include "elided_path_label.h"
#include "key_assignments.h"
#include "own_texts.h"
#include "platform/dialog_units.h"
#include "platform/endpoints.h"
#include "platform/program_icon.h"
#include "settings_test_documents.h"
#include "ui_zan_custom_btn_dlg.h"
#include "zan_custom_btn_dlg.h"

namespace {

using namespace settings_test;
using zan::settings::ConfigValue;

// Twelve picture entries; the last one is the program entry, which opens the file chooser.
constexpr int ENTRY_COUNT = 12;
constexpr int PROGRAM_ENTRY = ENTRY_COUNT - 1;

// The hues are 30 degrees apart, so the twelve entries get distinct colours from 0 to 330, and a
// picture can be told apart by a single pixel.
QRgb EntryColour(int entry) {
    return QColor::fromHsv(entry * 30, 255, 200).rgb();
}

// Samples the centre pixel at 20x20, the size the entry pictures are written at.
QRgb ShownColour(const QIcon& icon) {
    return icon.pixmap(20, 20).toImage().pixel(10, 10);
}

// Answers in the user's place and remembers being asked.
class ScriptedChooser : public ProgramFileChooser {
public:
    // Counts calls and records the owner, so tests can check when the dialog asks and whom it
    // makes the chooser modal to.
    QString ChooseProgramFile(QWidget* owner) override {
        ++calls;
        lastOwner = owner;
        return answer;
    }
    QString answer;
    int calls = 0;
    QWidget* lastOwner = nullptr;
};

// Root writes wherever it likes; without these overrides a root test sees
// file and folder modes as any user does. Capabilities belong to a thread,
// and the dialog writes on this one.
class WithoutPermissionOverride {
public:
    // Saves the calling thread's capability sets and clears only the effective bits of the three
    // overrides. capability / 32 picks the data word and capability % 32 picks the bit; all three
    // are below 32, so they land in word 0.
    WithoutPermissionOverride() {
        (void)::syscall(SYS_capget, &header_, saved_.data());
        auto lowered = saved_;
        for (const unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            lowered.at(capability / 32).effective &= ~(1U << (capability % 32));
        }
        (void)::syscall(SYS_capset, &header_, lowered.data());
    }
    // Restores the saved sets when the scope ends, so later tests run with the thread's original
    // capabilities.
    ~WithoutPermissionOverride() { (void)::syscall(SYS_capset, &header_, saved_.data()); }
    // Copying is deleted, so the saved sets are restored exactly once.
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    // Version 3 uses two 32-bit data words, and pid 0 addresses the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> saved_{};
};

class SettingsDialogTest : public ::testing::Test {
protected:
    // Creates an owner-only run folder, points XDG_RUNTIME_DIR at it, and writes the twelve entry
    // pictures plus the title and default pictures.
    void SetUp() override {
        Application();
        const auto run = folder_.Root() / "run";
        std::filesystem::create_directory(run);
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        for (int entry = 0; entry < ENTRY_COUNT; ++entry) {
            // The file names have a space in them and count from 1, while the document's Path
            // attributes count from 0.
            WritePicture("images/e " + std::to_string(entry + 1) + ".png", {20, 20},
                         EntryColour(entry));
        }
        WritePicture("images/title.png", {200, 40}, QColor(Qt::darkBlue).rgb());
        WritePicture("images/default.png", {120, 60}, QColor(Qt::darkGreen).rgb());
    }

    // Creates the picture's folders first. An ASSERT in a void helper only leaves this helper, not
    // the test.
    void WritePicture(const std::string& name, QSize size, QRgb colour) const {
        const auto path = folder_.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
    }

    // Builds the resource part of the document: twelve picture paths and entry texts, two radio
    // texts, seven key labels, button text 0 for Cancel and 1 for OK, and a ComboboxEx count of 7,
    // which sets how many rows are in use.
    static std::string Resources() {
        std::string pictures = "<Img Num=\"" + std::to_string(ENTRY_COUNT) + "\"";
        for (int entry = 0; entry < ENTRY_COUNT; ++entry) {
            pictures += " Path" + std::to_string(entry) + "=\"images/e " +
                        std::to_string(entry + 1) + ".png\"";
        }
        pictures += "/>";
        return "<Title name=\"Palmkey 按键设置\"/>"
               "<BackgroundImg TitlePath=\"images/title.png\" "
               "DefaultPath=\"images/default.png\"/>" +
               pictures + TextList("ImgStr", ENTRY_COUNT, "Entry") +
               "<RadioStr Num=\"2\" Str0=\"默认设置\" Str1=\"自定义设置\"/>" +
               TextList("StaticStr", 7, "Key") +
               "<ButtonStr Num=\"2\" Str0=\"Leave\" Str1=\"Save\"/><ComboboxEx Num=\"7\"/>";
    }

    // Key0 and the default section are there to show that OK leaves them.
    static std::string CustomRows() {
        // The stored codes are row 1: 1, row 2: 12 (with a stored path), then 3, 10, 9, 8 and 11.
        // A code selects entry code - 1, so code 12 selects the program entry.
        return "<Key0 Click=\"33\" DoubleClick=\"0\" Combination=\"5\" ExePath=\"/k0\"/>" +
               CustomRow(1, "1") + CustomRow(2, "12", "/usr/bin/stored") + CustomRow(3, "3") +
               CustomRow(4, "10") + CustomRow(5, "9") + CustomRow(6, "8") + CustomRow(7, "11");
    }

    // Mode "1" opens in custom mode and "0" in default mode.
    static std::string FullDocument(const std::string& mode = "1") {
        DocumentParts parts;
        parts.mode = "<Choose Set=\"" + mode + "\"/>";
        parts.resources = Resources();
        parts.customRows = CustomRows();
        return Document(parts);
    }

    // Opens the dialog on the fixture's folder as an administrator, with the scripted chooser; a
    // null writer is passed through as it is.
    std::unique_ptr<CZanCustomBtnDlg> OpenDialog(
        zan::settings::ConfigValueWriter* writer = nullptr) {
        SettingsEnvironment environment;
        environment.locations = folder_.Locations();
        environment.administrator = true;
        environment.fileChooser = &chooser_;
        environment.writer = writer;
        auto dialog = std::make_unique<CZanCustomBtnDlg>(std::move(environment));
        dialog->OnInitDialog();
        dialog->show();
        return dialog;
    }

    // Writes the document first, so the dialog reads the given XML.
    std::unique_ptr<CZanCustomBtnDlg> OpenDialog(
        const std::string& xml, zan::settings::ConfigValueWriter* writer = nullptr) {
        folder_.Write(xml);
        return OpenDialog(writer);
    }

    // Listens under the same class and title that the service window uses, so whatever the dialog
    // posts to it can be received. A failed create ends the test.
    void ListenAsService() {
        auto endpoint = zan::OwnedEndpoint::Create("#32770", "ZanDriverSrv");
        ASSERT_TRUE(endpoint.ok()) << endpoint.error().message;
        service_.emplace(std::move(endpoint.value()));
    }

    // Everything the service endpoint received so far.
    const std::vector<zan::WindowMessage>& ServiceMessages() {
        while (service_) {
            const auto message = service_->Receive();
            if (!message) {
                break;
            }
            received_.push_back(*message);
        }
        return received_;
    }

    // Reads from a freshly opened document; the result stays empty unless ReadConfigText fills it.
    std::optional<std::wstring> Stored(const wchar_t* section, const wchar_t* key,
                                       const wchar_t* attribute) const {
        std::optional<std::wstring> text;
        ReadConfigText(folder_.Open(), section, key, attribute, text);
        return text;
    }
    // Custom rows live in section PalmkeyCustom under the key Key<row>.
    std::optional<std::wstring> StoredCustom(int row, const wchar_t* attribute) const {
        return Stored(L"PalmkeyCustom", (L"Key" + std::to_wstring(row)).c_str(), attribute);
    }

    // The row controls are found by object name: keyComboN, pathLabelN and keyLabelN.
    static QComboBox& Combo(const CZanCustomBtnDlg& dialog, int row) {
        return *dialog.findChild<QComboBox*>(QStringLiteral("keyCombo%1").arg(row));
    }
    static ElidedPathLabel& PathLabel(const CZanCustomBtnDlg& dialog, int row) {
        return *dialog.findChild<ElidedPathLabel*>(QStringLiteral("pathLabel%1").arg(row));
    }
    static QLabel& KeyLabel(const CZanCustomBtnDlg& dialog, int row) {
        return *dialog.findChild<QLabel*>(QStringLiteral("keyLabel%1").arg(row));
    }

    ProgramFolder folder_;
    ScriptedChooser chooser_;
    std::optional<zan::OwnedEndpoint> service_;
    std::vector<zan::WindowMessage> received_;
};

// The file after each write, and whether the service had heard anything yet.
class RecordingWriter : public zan::settings::ConfigValueWriter {
public:
    // One write: the value, whether the writer reported success, what the file holds for that
    // value right afterwards, and whether the service had already received a message.
    struct Record {
        ConfigValue value;
        bool saved;
        std::optional<std::wstring> inFile;
        bool noticeAlreadySent;
    };

    // failFrom defaults to the largest size_t, so no write fails. With failFrom 3, writes 0 to 2
    // go to the real writer and write 3 fails without reaching it, because && stops early.
    RecordingWriter(const ProgramFolder& folder, std::function<bool()> noticeSent,
                    std::size_t failFrom = std::numeric_limits<std::size_t>::max())
        : folder_(folder), noticeSent_(std::move(noticeSent)), failFrom_(failFrom) {}

    // The hook runs before the attempt, so a test can change the file system under the next write.
    bool Write(ConfigDocument& doc, const ConfigValue& value) override {
        if (beforeWrite) {
            beforeWrite(records.size());
        }
        const bool saved = records.size() < failFrom_ && real_.Write(doc, value);
        std::optional<std::wstring> inFile;
        // The file is read back even after a failed write, so a record shows what actually reached
        // the file.
        ReadConfigText(folder_.Open(), value.section, value.key, value.attribute, inFile);
        records.push_back({value, saved, inFile, noticeSent_()});
        return saved;
    }

    std::vector<Record> records;
    // Called with the write's index (from 0) before it is tried.
    std::function<void(std::size_t)> beforeWrite;

private:
    const ProgramFolder& folder_;
    std::function<bool()> noticeSent_;
    std::size_t failFrom_;
    zan::settings::DocumentValueWriter real_;
};

// Checks that the title, the radio and button captions, the key labels, the entry texts and
// pictures, the title and default pictures, the first focus, and the window icon all come from the
// document or the program icon.
TEST_F(SettingsDialogTest, CaptionsEntriesAndPicturesComeFromTheDocument) {
    const auto dialog = OpenDialog(FullDocument());
    const Ui::ZanCustomBtnForm& form = dialog->Form();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Palmkey 按键设置"));
    EXPECT_EQ(form.defaultRadio->text(), QStringLiteral("默认设置"));
    EXPECT_EQ(form.customRadio->text(), QStringLiteral("自定义设置"));
    // Button text 0 goes to Cancel and text 1 to OK.
    EXPECT_EQ(form.cancelButton->text(), QStringLiteral("Leave")) << "button text 0 is Cancel's";
    EXPECT_EQ(form.okButton->text(), QStringLiteral("Save"));
    for (int row = 1; row <= 7; ++row) {
        EXPECT_EQ(KeyLabel(*dialog, row).text(), QStringLiteral("Key %1").arg(row));
        const QComboBox& combo = Combo(*dialog, row);
        ASSERT_EQ(combo.count(), ENTRY_COUNT) << "row " << row;
        for (int entry = 0; entry < ENTRY_COUNT; ++entry) {
            EXPECT_EQ(combo.itemText(entry), QStringLiteral("Entry %1").arg(entry + 1));
            EXPECT_EQ(ShownColour(combo.itemIcon(entry)), EntryColour(entry)) << "entry " << entry;
        }
    }
    // A null pixmap's cache key differs from this one, which shows that a picture was set.
    ASSERT_NE(form.titlePicture->pixmap().cacheKey(), QPixmap().cacheKey());
    EXPECT_EQ(form.titlePicture->size(), QSize(200, 40)) << "shown at its own size";
    EXPECT_EQ(form.defaultPicture->size(), QSize(120, 60));
    EXPECT_EQ(form.defaultPicture->pixmap().toImage().pixel(5, 5), QColor(Qt::darkGreen).rgb());
    EXPECT_EQ(dialog->focusWidget(), form.okButton) << "the first control that takes focus";
    const QIcon programIcon = zan::ProgramIcon();
    // The window icon must offer the program icon's sizes and match it pixel for pixel at 16, 48
    // and 256.
    EXPECT_EQ(dialog->windowIcon().availableSizes(), programIcon.availableSizes());
    for (const int side : {16, 48, 256}) {
        const QImage shown = dialog->windowIcon().pixmap(side).toImage();
        EXPECT_FALSE(shown.isNull()) << side;
        EXPECT_EQ(shown, programIcon.pixmap(side).toImage()) << "the program icon at " << side;
    }
}

// Where the document gives no text, the form's own captions stay, the combos stay empty, and the
// pictures stay null. Radio texts beyond the second have no control to go to.
TEST_F(SettingsDialogTest, TheFormsCaptionsStandWhereTheDocumentGivesNone) {
    DocumentParts parts;
    // One button text: Cancel's. Extra radio texts have no control to go to.
    parts.resources = "<ButtonStr Num=\"1\" Str0=\"Abbrechen\"/>" + TextList("RadioStr", 3, "R");
    const auto dialog = OpenDialog(Document(parts));
    const Ui::ZanCustomBtnForm& form = dialog->Form();
    EXPECT_EQ(dialog->windowTitle(), QString()) << "no title in the document: an empty caption";
    EXPECT_EQ(form.cancelButton->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(form.okButton->text(), QStringLiteral("确定"));
    EXPECT_EQ(form.defaultRadio->text(), QStringLiteral("R 1"));
    EXPECT_EQ(form.customRadio->text(), QStringLiteral("R 2"));
    for (int row = 1; row <= 7; ++row) {
        EXPECT_EQ(KeyLabel(*dialog, row).text(), QStringLiteral("静态"));
        EXPECT_EQ(Combo(*dialog, row).count(), 0);
    }
    EXPECT_TRUE(form.titlePicture->pixmap().isNull());
    EXPECT_TRUE(form.defaultPicture->pixmap().isNull());

    // With no resources at all, Cancel and the radios fall back to the form's captions.
    parts.resources.clear();
    const auto bare = OpenDialog(Document(parts));
    EXPECT_EQ(bare->Form().cancelButton->text(), QStringLiteral("取消"));
    EXPECT_EQ(bare->Form().defaultRadio->text(), QStringLiteral("默认值"));
    EXPECT_EQ(bare->Form().customRadio->text(), QStringLiteral("自定义程序"));
}

// A caption wider than its radio button is broken at spaces into lines, each narrower than the
// button. Joining the lines with spaces gives back the original text.
TEST_F(SettingsDialogTest, ARadioCaptionTooWideForItsButtonBreaksIntoLines) {
    DocumentParts parts;
    parts.resources =
        "<RadioStr Num=\"2\" Str0=\"Default\" Str1=\"Custom assignments chosen below\"/>";
    const auto dialog = OpenDialog(Document(parts));
    const QRadioButton& custom = *dialog->Form().customRadio;
    const QStringList lines = custom.text().split(QLatin1Char('\n'));
    EXPECT_GT(lines.size(), 1);
    EXPECT_EQ(lines.join(QLatin1Char(' ')), QStringLiteral("Custom assignments chosen below"));
    for (const QString& line : lines) {
        EXPECT_LT(custom.fontMetrics().horizontalAdvance(line), custom.width())
            << line.toStdString();
    }
    EXPECT_EQ(dialog->Form().defaultRadio->text(), QStringLiteral("Default"));
}

// Pictures that are missing or do not load are dropped, and later pictures move up. Entry 1
// therefore shows picture 4, and the last two entries have no icon. A backslash counts as a path
// separator.
TEST_F(SettingsDialogTest, AnEntryPictureThatDoesNotLoadShiftsTheFollowingOnes) {
    std::ofstream(folder_.Path() / "images" / "not-a-picture.png") << "text";
    DocumentParts parts;
    parts.resources =
        "<Img Num=\"4\" Path0=\"images/e 1.png\" Path1=\"images/missing.png\""
        " Path2=\"images\\not-a-picture.png\" Path3=\"images\\e 4.png\"/>" +
        TextList("ImgStr", 4, "Entry");
    const auto dialog = OpenDialog(Document(parts));
    const QComboBox& combo = Combo(*dialog, 1);
    ASSERT_EQ(combo.count(), 4);
    EXPECT_EQ(ShownColour(combo.itemIcon(0)), EntryColour(0));
    EXPECT_EQ(ShownColour(combo.itemIcon(1)), EntryColour(3))
        << "the fourth picture moved up to the second entry; backslashes are separators";
    EXPECT_TRUE(combo.itemIcon(2).isNull());
    EXPECT_TRUE(combo.itemIcon(3).isNull());
}

// In default mode the rows in use (five here, from ComboboxEx) are disabled but keep their stored
// selections; the two rows beyond the count stay enabled.
TEST_F(SettingsDialogTest, DefaultModeDisablesTheRowsInUseAndKeepsTheirSelections) {
    DocumentParts parts;
    parts.mode = "<Choose Set=\"0\"/>";
    parts.resources = TextList("ImgStr", ENTRY_COUNT, "Entry") + "<ComboboxEx Num=\"5\"/>";
    parts.customRows = CustomRows();
    ListenAsService();
    const auto dialog = OpenDialog(Document(parts));
    const Ui::ZanCustomBtnForm& form = dialog->Form();
    EXPECT_TRUE(form.defaultRadio->isChecked());
    EXPECT_FALSE(form.customRadio->isChecked());
    // The selections are the stored codes minus one: 1→0, 12→11, 3→2, 10→9, 9→8.
    const std::array<int, 5> stored = {0, 11, 2, 9, 8};
    for (int row = 1; row <= 5; ++row) {
        EXPECT_FALSE(Combo(*dialog, row).isEnabled()) << "row " << row;
        EXPECT_EQ(Combo(*dialog, row).currentIndex(), stored.at(row - 1)) << "row " << row;
    }
    for (int row = 6; row <= 7; ++row) {
        EXPECT_TRUE(Combo(*dialog, row).isEnabled()) << "a row not in use is left as it is";
    }

    form.customRadio->click();
    EXPECT_TRUE(form.customRadio->isChecked());
    EXPECT_FALSE(form.defaultRadio->isChecked());
    EXPECT_TRUE(Combo(*dialog, 1).isEnabled());
    EXPECT_TRUE(Combo(*dialog, 5).isEnabled());
    // Entry 6 on row 3 is saved as Combination 7, even though the dialog is back in default mode
    // when OK is pressed.
    ChooseEntry(Combo(*dialog, 3), 6);
    form.defaultRadio->click();
    EXPECT_FALSE(Combo(*dialog, 3).isEnabled());

    form.okButton->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Stored(L"KwSet", L"Choose", L"Set"), L"0");
    EXPECT_EQ(StoredCustom(3, L"Combination"), L"7") << "default mode still saves the rows";
    EXPECT_EQ(StoredCustom(2, L"ExePath"), L"/usr/bin/stored");
}

// A code selects an entry only when it lies from 1 to 12. A code of 13, 0 or -1, a missing code,
// or a non-numeric one leaves the row with no selection. A path is shown only on the row whose
// code selects the program entry.
TEST_F(SettingsDialogTest, StoredCodesSelectTheirEntriesAndProgramRowsShowTheirPath) {
    DocumentParts parts;
    parts.resources = TextList("ImgStr", ENTRY_COUNT, "Entry") + "<ComboboxEx Num=\"7\"/>";
    parts.customRows = CustomRow(1, "1") + CustomRow(2, "12", "/usr/bin/stored") +
                       CustomRow(3, "13", "/usr/bin/past-the-list") + CustomRow(4, "0") +
                       CustomRow(5, "-1") + "<Key6 ExePath=\"/usr/bin/no-code\"/>" +
                       CustomRow(7, "eleven");
    const auto dialog = OpenDialog(Document(parts));
    // Row 2's code 12 selects the program entry; every other row except row 1 has no selection.
    const std::array<int, 7> selections = {0, PROGRAM_ENTRY, -1, -1, -1, -1, -1};
    for (int row = 1; row <= 7; ++row) {
        EXPECT_EQ(Combo(*dialog, row).currentIndex(), selections.at(row - 1)) << "row " << row;
        EXPECT_EQ(PathLabel(*dialog, row).Path(),
                  row == 2 ? QStringLiteral("/usr/bin/stored") : QString())
            << "row " << row;
    }
    EXPECT_EQ(PathLabel(*dialog, 2).toolTip(), QStringLiteral("/usr/bin/stored"));
}

// Choosing the program entry asks the chooser once, modal to the dialog, and shows the answer.
// Choosing any other entry never asks.
TEST_F(SettingsDialogTest, TheProgramEntryAsksForAProgramAndOtherEntriesNever) {
    const auto dialog = OpenDialog(FullDocument());
    chooser_.answer = QStringLiteral("/usr/bin/xcalc");
    ChooseEntry(Combo(*dialog, 1), PROGRAM_ENTRY);
    EXPECT_EQ(chooser_.calls, 1);
    EXPECT_EQ(chooser_.lastOwner, dialog.get()) << "the chooser is modal to the dialog";
    EXPECT_EQ(PathLabel(*dialog, 1).Path(), QStringLiteral("/usr/bin/xcalc"));

    ChooseEntry(Combo(*dialog, 3), 4);
    ChooseEntry(Combo(*dialog, 1), 5);  // away from the program entry
    EXPECT_EQ(chooser_.calls, 1);
    EXPECT_EQ(PathLabel(*dialog, 1).Path(), QStringLiteral("/usr/bin/xcalc"))
        << "switching away keeps the old path showing";

    // Row 2 is on the program entry with a stored path; the user picks the
    // entry again and closes the chooser without a choice.
    ASSERT_EQ(PathLabel(*dialog, 2).Path(), QStringLiteral("/usr/bin/stored"));
    // An empty answer stands for a chooser closed without a choice.
    chooser_.answer.clear();
    ChooseEntry(Combo(*dialog, 2), PROGRAM_ENTRY);
    EXPECT_EQ(chooser_.calls, 2);
    EXPECT_EQ(PathLabel(*dialog, 2).Path(), QString()) << "a cancelled chooser empties the path";

    // Row 1 is on entry 5, so ExePath is saved as "0" and Combination as 6. Row 2 is on the
    // program entry with an empty path, so it saves "" and 12. Row 3 is on entry 4, so it saves
    // "0" and 5.
    dialog->Form().okButton->click();
    EXPECT_EQ(StoredCustom(1, L"ExePath"), L"0") << "a program is saved only on its entry";
    EXPECT_EQ(StoredCustom(1, L"Combination"), L"6");
    EXPECT_EQ(StoredCustom(2, L"ExePath"), L"");
    EXPECT_EQ(StoredCustom(2, L"Combination"), L"12");
    EXPECT_EQ(StoredCustom(3, L"ExePath"), L"0");
    EXPECT_EQ(StoredCustom(3, L"Combination"), L"5");
}

// With ComboboxEx 5, rows 6 and 7 neither ask for a program nor get written. Their stored codes 8
// and 11 remain.
TEST_F(SettingsDialogTest, RowsBeyondTheRowCountNeitherAskNorStore) {
    DocumentParts parts;
    parts.resources = TextList("ImgStr", ENTRY_COUNT, "Entry") + "<ComboboxEx Num=\"5\"/>";
    parts.customRows = CustomRows();
    RecordingWriter writer(folder_, [] { return false; });
    const auto dialog = OpenDialog(Document(parts), &writer);
    chooser_.answer = QStringLiteral("/usr/bin/xcalc");
    ChooseEntry(Combo(*dialog, 6), PROGRAM_ENTRY);
    ChooseEntry(Combo(*dialog, 7), 2);
    EXPECT_EQ(chooser_.calls, 0);
    EXPECT_EQ(PathLabel(*dialog, 6).Path(), QString());

    dialog->Form().okButton->click();
    // The mode takes one write, and each of the five rows takes two (ExePath, then Combination): 1
    // + 5 × 2 = 11.
    EXPECT_EQ(writer.records.size(), 11u) << "the mode and five rows";
    EXPECT_EQ(StoredCustom(6, L"Combination"), L"8");
    EXPECT_EQ(StoredCustom(7, L"Combination"), L"11");
}

class OkTest : public SettingsDialogTest {
protected:
    // Row 1 gets a program, row 7 entry 8; then `press` does what the user
    // does to confirm.
    void ConfirmWith(const std::function<void(CZanCustomBtnDlg&)>& press) {
        ListenAsService();
        // The notice check drains the endpoint, so any message posted before the last write shows
        // up in that write's record.
        RecordingWriter writer(folder_, [this] { return !ServiceMessages().empty(); });
        const auto dialog = OpenDialog(FullDocument("0"), &writer);
        chooser_.answer = QStringLiteral("/usr/bin/xcalc");
        dialog->Form().customRadio->click();
        ChooseEntry(Combo(*dialog, 1), PROGRAM_ENTRY);
        // Entry index 7 is saved as Combination 8.
        ChooseEntry(Combo(*dialog, 7), 7);
        press(*dialog);

        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
        // The mode is written first, then each row in order with ExePath before Combination. Rows
        // that are not on the program entry get ExePath "0".
        const std::vector<ConfigValue> expected = {
            {L"KwSet", L"Choose", L"Set", L"1"},
            {L"PalmkeyCustom", L"Key1", L"ExePath", L"/usr/bin/xcalc"},
            {L"PalmkeyCustom", L"Key1", L"Combination", L"12"},
            {L"PalmkeyCustom", L"Key2", L"ExePath", L"/usr/bin/stored"},
            {L"PalmkeyCustom", L"Key2", L"Combination", L"12"},
            {L"PalmkeyCustom", L"Key3", L"ExePath", L"0"},
            {L"PalmkeyCustom", L"Key3", L"Combination", L"3"},
            {L"PalmkeyCustom", L"Key4", L"ExePath", L"0"},
            {L"PalmkeyCustom", L"Key4", L"Combination", L"10"},
            {L"PalmkeyCustom", L"Key5", L"ExePath", L"0"},
            {L"PalmkeyCustom", L"Key5", L"Combination", L"9"},
            {L"PalmkeyCustom", L"Key6", L"ExePath", L"0"},
            {L"PalmkeyCustom", L"Key6", L"Combination", L"8"},
            {L"PalmkeyCustom", L"Key7", L"ExePath", L"0"},
            {L"PalmkeyCustom", L"Key7", L"Combination", L"8"},
        };
        ASSERT_EQ(writer.records.size(), expected.size());
        for (std::size_t index = 0; index < expected.size(); ++index) {
            const RecordingWriter::Record& record = writer.records[index];
            EXPECT_EQ(record.value, expected[index]) << "write " << index + 1;
            EXPECT_TRUE(record.saved);
            EXPECT_EQ(record.inFile, expected[index].value)
                << "the file holds write " << index + 1 << " as soon as it returns";
            // Because no write saw a message, the notice is posted only after the last write has
            // returned.
            EXPECT_FALSE(record.noticeAlreadySent) << "write " << index + 1;
        }
        // Exactly one message reaches the service, after the writes.
        EXPECT_EQ(ServiceMessages(), (std::vector<zan::WindowMessage>{{2427, 0, 0}}));
        // Nothing else changed.
        EXPECT_EQ(StoredCustom(0, L"Combination"), L"5");
        EXPECT_EQ(StoredCustom(0, L"ExePath"), L"/k0");
        EXPECT_EQ(StoredCustom(1, L"Click"), L"41");
        EXPECT_EQ(StoredCustom(7, L"DoubleClick"), L"0");
        EXPECT_EQ(Stored(L"Palmkey", L"Key7", L"Combination"), L"11");
        EXPECT_EQ(Stored(L"KwRes", L"Title", L"name"), L"Palmkey 按键设置");
    }
};

TEST_F(OkTest, OkWritesEveryValueInOrderThenPostsTheReloadNotice) {
    ConfirmWith([](CZanCustomBtnDlg& dialog) { dialog.Form().okButton->click(); });
}

TEST_F(OkTest, EnterIsOk) {
    ConfirmWith([](CZanCustomBtnDlg& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
}

// Cancel, Escape and the close box each leave the dialog rejected and hidden. After all three the
// file has the same inode and content, and the service has received nothing.
TEST_F(SettingsDialogTest, CancelEscapeAndTheCloseBoxWriteNothingAndSendNothing) {
    ListenAsService();
    folder_.Write(FullDocument());
    struct stat before {};
    ASSERT_EQ(::stat(folder_.DocumentPath().c_str(), &before), 0);
    const std::string content = folder_.Content();
    const std::vector<std::pair<const char*, std::function<void(CZanCustomBtnDlg&)>>> ways = {
        {"Cancel", [](CZanCustomBtnDlg& d) { d.Form().cancelButton->click(); }},
        {"Escape", [](CZanCustomBtnDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](CZanCustomBtnDlg& d) { d.close(); }},
    };
    for (const auto& [way, close] : ways) {
        // Each way reopens the document written once before the loop, after making changes that
        // must not be saved.
        const auto dialog = OpenDialog();
        chooser_.answer = QStringLiteral("/usr/bin/xcalc");
        ChooseEntry(Combo(*dialog, 1), PROGRAM_ENTRY);
        ChooseEntry(Combo(*dialog, 2), 3);
        dialog->Form().defaultRadio->click();
        close(*dialog);
        EXPECT_EQ(dialog->result(), QDialog::Rejected) << way;
        EXPECT_FALSE(dialog->isVisible()) << way;
    }
    struct stat after {};
    ASSERT_EQ(::stat(folder_.DocumentPath().c_str(), &after), 0);
    // An unchanged inode shows the file was not replaced, for example by a rename over it.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was never replaced";
    EXPECT_EQ(folder_.Content(), content);
    EXPECT_TRUE(ServiceMessages().empty());
}

// With the document and its folder read-only, and with the overrides lowered so that root is
// refused too, OK reports the failure with the file's path. The dialog stays open with the user's
// choice, and nothing is written or sent.
TEST_F(SettingsDialogTest, AReadOnlyDocumentIsReportedAndTheChoicesStayForAnotherTry) {
    ListenAsService();
    const auto dialog = OpenDialog(FullDocument());
    ChooseEntry(Combo(*dialog, 1), 4);
    const std::string content = folder_.Content();
    std::filesystem::permissions(folder_.DocumentPath(), std::filesystem::perms(0444));
    std::filesystem::permissions(folder_.Path(), std::filesystem::perms(0555));
    {
        const WithoutPermissionOverride asAnyUser;
        // Armed before the click, because the message box is modal and would otherwise block the
        // click's return.
        const MessageBoxAnswer answer;
        dialog->Form().okButton->click();
        ASSERT_TRUE(answer.seen()) << "the failure is reported";
        EXPECT_TRUE(answer.text().contains(QString::fromStdString(folder_.DocumentPath().string())))
            << answer.text().toStdString();
    }
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(folder_.Content(), content) << "nothing was written";
    EXPECT_TRUE(ServiceMessages().empty()) << "no reload for a failed save";
    EXPECT_EQ(Combo(*dialog, 1).currentIndex(), 4) << "the user's choice is still there";

    // Once the permissions are restored, the same dialog saves on the next OK: entry 4 is stored
    // as Combination 5, and the notice is sent.
    std::filesystem::permissions(folder_.Path(), std::filesystem::perms(0755));
    std::filesystem::permissions(folder_.DocumentPath(), std::filesystem::perms(0644));
    dialog->Form().okButton->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(StoredCustom(1, L"Combination"), L"5");
    EXPECT_EQ(ServiceMessages(), (std::vector<zan::WindowMessage>{{2427, 0, 0}}));
}

// Writes 0 to 2 reach the file before write 3 fails; nothing after it is tried, the old content is
// put back, the dialog stays open, and no notice is sent.
TEST_F(SettingsDialogTest, AWriteThatFailsHalfWayPutsTheOldFileBackAndSendsNoNotice) {
    ListenAsService();
    RecordingWriter writer(
        folder_, [] { return false; }, 3);  // write 4 fails
    const auto dialog = OpenDialog(FullDocument(), &writer);
    const std::string content = folder_.Content();
    dialog->Form().defaultRadio->click();
    ChooseEntry(Combo(*dialog, 1), 4);
    const MessageBoxAnswer answer;
    dialog->Form().okButton->click();
    ASSERT_TRUE(answer.seen());
    EXPECT_TRUE(answer.text().startsWith(OwnTextsFor().saveFailed)) << answer.text().toStdString();
    ASSERT_EQ(writer.records.size(), 4u) << "nothing is tried after the failed write";
    // Record 0 is the mode ("0" from the default radio) and record 2 is row 1's Combination (entry
    // 4 + 1).
    EXPECT_EQ(writer.records[0].inFile, L"0") << "the first writes did reach the file";
    EXPECT_EQ(writer.records[2].inFile, L"5");
    EXPECT_EQ(folder_.Content(), content) << "and the file is as it was before OK";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(ServiceMessages().empty());
}

// Here the folder becomes read-only just before write 4, so that write fails and so does putting
// the old file back. The message then starts with savedPartly and names the document's path.
TEST_F(SettingsDialogTest, WhenTheOldFileCannotBePutBackTheMessageSaysSomeChoicesWereSaved) {
    ListenAsService();
    RecordingWriter writer(folder_, [] { return false; });
    const auto dialog = OpenDialog(FullDocument(), &writer);
    dialog->Form().defaultRadio->click();
    ChooseEntry(Combo(*dialog, 1), 4);
    ChooseEntry(Combo(*dialog, 3), 6);
    // The folder becomes read-only before write 4: that write and the
    // put-back of the old file both fail.
    writer.beforeWrite = [this](std::size_t index) {
        if (index == 3) {
            std::filesystem::permissions(folder_.Path(), std::filesystem::perms(0555));
        }
    };
    {
        const WithoutPermissionOverride asAnyUser;
        const MessageBoxAnswer answer;
        dialog->Form().okButton->click();
        ASSERT_TRUE(answer.seen());
        EXPECT_TRUE(answer.text().startsWith(OwnTextsFor().savedPartly))
            << answer.text().toStdString();
        EXPECT_TRUE(
            answer.text().contains(QString::fromStdString(folder_.DocumentPath().string())));
    }
    // Makes the folder writable again after the block, once the thread's capabilities are back.
    std::filesystem::permissions(folder_.Path(), std::filesystem::perms(0755));
    EXPECT_EQ(writer.records.size(), 4u);
    // The three writes that did land (mode 0 and row 1's two values) stay, which is what the
    // message reports.
    EXPECT_EQ(Stored(L"KwSet", L"Choose", L"Set"), L"0") << "what the message says is saved";
    EXPECT_EQ(StoredCustom(1, L"Combination"), L"5");
    EXPECT_EQ(StoredCustom(3, L"Combination"), L"3") << "row 3 was never written";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(ServiceMessages().empty());
}

// Counts of INT32_MAX are bounded: the combos hold DOCUMENT_LIST_LIMIT entries and the rows are
// capped at 7, which gives 1 + 7 × 2 = 15 writes.
TEST_F(SettingsDialogTest, ADocumentWithAbsurdCountsOpensAndSavesItsSevenRows) {
    DocumentParts parts;
    const std::string huge = " Num=\"2147483647\"";
    parts.resources = "<Img" + huge + "/><ImgStr" + huge + " Str0=\"Only\"/><RadioStr" + huge +
                      "/><StaticStr" + huge + "/><ButtonStr" + huge +
                      "/><ComboboxEx Num=\"1000000\"/>";
    parts.customRows = CustomRows();
    RecordingWriter writer(folder_, [] { return false; });
    const auto dialog = OpenDialog(Document(parts), &writer);
    EXPECT_EQ(Combo(*dialog, 1).count(), zan::settings::DOCUMENT_LIST_LIMIT);
    EXPECT_EQ(Combo(*dialog, 1).itemText(0), QStringLiteral("Only"));
    EXPECT_EQ(dialog->KeyRowCount(), 7);
    dialog->Form().okButton->click();
    EXPECT_EQ(writer.records.size(), 15u);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // Negative counts give no rows and no entries, so OK writes only the mode.
    parts.resources = "<ComboboxEx Num=\"-3\"/><ImgStr Num=\"-1\"/>";
    RecordingWriter negative(folder_, [] { return false; });
    const auto second = OpenDialog(Document(parts), &negative);
    EXPECT_EQ(second->KeyRowCount(), 0);
    EXPECT_EQ(Combo(*second, 1).count(), 0);
    second->Form().okButton->click();
    EXPECT_EQ(negative.records.size(), 1u) << "the mode only";
}

// With no document the dialog opens with an empty caption, in default mode, with no rows. OK still
// stores mode 0 and sends the notice.
TEST_F(SettingsDialogTest, WithoutADocumentTheDialogOpensInDefaultModeWithNoRows) {
    ListenAsService();
    const auto dialog = OpenDialog();  // nothing at the document's path
    EXPECT_EQ(dialog->windowTitle(), QString());
    EXPECT_TRUE(dialog->Form().defaultRadio->isChecked());
    EXPECT_EQ(dialog->KeyRowCount(), 0);
    EXPECT_EQ(Combo(*dialog, 1).count(), 0);
    dialog->Form().okButton->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Stored(L"KwSet", L"Choose", L"Set"), L"0");
    EXPECT_EQ(ServiceMessages(), (std::vector<zan::WindowMessage>{{2427, 0, 0}}));
}

// A named control and its rectangle in dialog units.
struct TemplateControl {
    const char* name;
    zan::DialogRect units;
};

// The dialog uses a 9-point font. Its size and each control's geometry are the template's
// dialog-unit rectangles converted with that font's base units.
TEST_F(SettingsDialogTest, TheFormIsTheTemplateInDialogUnitsOfTheNinePointFont) {
    const auto dialog = OpenDialog(FullDocument());
    EXPECT_EQ(dialog->font().pointSize(), 9);
    const zan::DialogBaseUnits base = zan::BaseUnitsOf(dialog->font());
    EXPECT_EQ(dialog->size(), zan::DialogRectToPixels({0, 0, 326, 330}, base).size());
    const std::vector<TemplateControl> controls = {
        {"okButton", {194, 312, 50, 14}},
        {"cancelButton", {262, 312, 50, 14}},
        {"modeFrame", {0, 54, 326, 255}},
        {"defaultRadio", {12, 66, 76, 28}},
        {"customRadio", {12, 102, 76, 43}},
        {"keyLabel1", {95, 113, 32, 12}},
        {"keyLabel2", {72, 141, 55, 12}},
        {"keyLabel3", {72, 168, 55, 12}},
        {"keyLabel4", {72, 195, 55, 12}},
        {"keyLabel5", {72, 223, 55, 12}},
        {"keyLabel6", {72, 252, 55, 12}},
        {"keyLabel7", {72, 280, 55, 12}},
        {"pathLabel1", {145, 127, 165, 8}},
        {"pathLabel2", {145, 154, 165, 8}},
        {"pathLabel3", {145, 181, 165, 8}},
        {"pathLabel4", {145, 209, 165, 8}},
        {"pathLabel5", {145, 237, 165, 8}},
        {"pathLabel6", {145, 265, 165, 8}},
        {"pathLabel7", {145, 294, 165, 8}},
        // The choice boxes' template heights include the dropped list; the
        // closed box is 14 units high.
        {"keyCombo1", {145, 110, 127, 14}},
        {"keyCombo2", {145, 138, 127, 14}},
        {"keyCombo3", {145, 165, 127, 14}},
        {"keyCombo4", {145, 192, 127, 14}},
        {"keyCombo5", {145, 220, 127, 14}},
        {"keyCombo6", {145, 249, 127, 14}},
        {"keyCombo7", {145, 277, 127, 14}},
    };
    for (const TemplateControl& control : controls) {
        const auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(control.name));
        ASSERT_NE(widget, nullptr) << control.name;
        EXPECT_EQ(widget->geometry(), zan::DialogRectToPixels(control.units, base)) << control.name;
    }
    EXPECT_EQ(dialog->Form().titlePicture->pos(), QPoint(0, 0));
    // Only the default picture's top-left corner is given in dialog units; the title picture sits
    // at the origin.
    EXPECT_EQ(dialog->Form().defaultPicture->pos(),
              zan::DialogRectToPixels({95, 61, 0, 0}, base).topLeft());
}

// Walks the focus chain once, starting at OK and stopping when it returns there. It keeps only
// direct children of the dialog that take Tab focus, so the radio buttons must not appear.
TEST_F(SettingsDialogTest, TabGoesOkCancelThenTheRowsAndSkipsTheRadioButtons) {
    const auto dialog = OpenDialog(FullDocument());
    const Ui::ZanCustomBtnForm& form = dialog->Form();
    std::vector<QWidget*> chain;
    QWidget* widget = form.okButton;
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->parentWidget() == dialog.get()) {
            chain.push_back(widget);
        }
        widget = widget->nextInFocusChain();
    } while (widget != form.okButton);
    const std::vector<QWidget*> expected = {form.okButton,  form.cancelButton, form.keyCombo1,
                                            form.keyCombo2, form.keyCombo3,    form.keyCombo4,
                                            form.keyCombo5, form.keyCombo6,    form.keyCombo7};
    EXPECT_EQ(chain, expected);
    // OK is the default button, which is why Enter confirms the dialog.
    EXPECT_TRUE(form.okButton->isDefault());
}

// A path too wide for its label loses its middle but keeps the leading /opt/ and the program's
// name. The text shown fits the label's contents width, and Path() still returns the full path.
TEST_F(SettingsDialogTest, ALongPathGivesUpItsMiddleAndKeepsTheProgramsName) {
    const auto dialog = OpenDialog(FullDocument());
    const QString path = QStringLiteral("/opt/") + QString(200, QLatin1Char('d')) +
                         QStringLiteral("/bin/whiteboard-helper");
    chooser_.answer = path;
    ChooseEntry(Combo(*dialog, 3), PROGRAM_ENTRY);
    const ElidedPathLabel& label = PathLabel(*dialog, 3);
    EXPECT_EQ(label.Path(), path);
    EXPECT_TRUE(label.text().startsWith(QStringLiteral("/opt/"))) << label.text().toStdString();
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("whiteboard-helper")));
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), label.contentsRect().width());
}

}  // namespace
