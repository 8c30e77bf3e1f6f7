// The file chooser of the custom-program entry, as Qt's own dialog on the
// offscreen platform: where it starts, its two filters, what the programs
// filter shows, and what it answers.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "dialog_driver.h"
#include "own_texts.h"
#include "program_file_chooser.h"
#include "service_harness.h"

namespace {

using settings_test::Application;

class ProgramFileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application();
        const std::filesystem::path& dir = dir_.path();
        std::ofstream(dir / "tool") << "#!/bin/sh\n";
        std::filesystem::permissions(dir / "tool", std::filesystem::perms(0755));
        std::ofstream(dir / "notes.txt") << "text";
        std::ofstream(dir / "viewer.desktop") << "[Desktop Entry]\nType=Application\n";
        std::filesystem::create_directory(dir / "sub");
    }

    QString Path(const char* name) const {
        return QString::fromStdString((dir_.path() / name).string());
    }

    // The names the dialog's file list shows, once `expected` is among them.
    static QStringList Shown(const ProgramFileDialog& dialog, const QString& expected) {
        QStringList names;
        (void)QTest::qWaitFor(
            [&] {
                names.clear();
                for (const auto* view : dialog.findChildren<QAbstractItemView*>()) {
                    const QAbstractItemModel* model = view->model();
                    // The folder's entries, not the side bar's places.
                    if (!view->isVisible() || model == nullptr ||
                        view->rootIndex() == QModelIndex()) {
                        continue;
                    }
                    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                        names << model->index(row, 0, view->rootIndex()).data().toString();
                    }
                }
                return names.contains(expected);
            },
            5000);
        // The list and the detail view show the same folder.
        names.removeDuplicates();
        names.sort();
        return names;
    }

    service_test::TempDir dir_;
};

TEST_F(ProgramFileDialogTest, StartsInUsrBinAndItsFirstFilterShowsPrograms) {
    ProgramFileDialog dialog(nullptr);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const OwnTexts& texts = OwnTextsFor();
    EXPECT_EQ(dialog.directory().absolutePath(), QStringLiteral("/usr/bin"));
    EXPECT_EQ(dialog.nameFilters(), (QStringList{texts.programsFilter, texts.allFilesFilter}));
    // Its patterns hidden, the dialog names a filter by its description.
    const auto description = [](const QString& filter) {
        return filter.section(QStringLiteral(" ("), 0, 0);
    };
    EXPECT_EQ(dialog.selectedNameFilter(), description(texts.programsFilter));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);

    dialog.setDirectory(Path(""));
    dialog.show();
    EXPECT_EQ(Shown(dialog, QStringLiteral("tool")),
              (QStringList{QStringLiteral("sub"), QStringLiteral("tool"),
                           QStringLiteral("viewer.desktop")}))
        << "folders, executables and .desktop entries";

    auto* filters = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(filters, nullptr);
    settings_test::ChooseEntry(*filters, 1);
    EXPECT_EQ(dialog.selectedNameFilter(), description(texts.allFilesFilter));
    EXPECT_TRUE(Shown(dialog, QStringLiteral("notes.txt")).contains(QStringLiteral("notes.txt")))
        << "all files";
}

TEST_F(ProgramFileDialogTest, AnswersTheChosenFilesFullPathOrNothing) {
    QtProgramFileChooser chooser;
    const auto answerWith = [this](bool choose) {
        QTimer::singleShot(0, [this, choose] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (choose) {
                dialog->selectFile(Path("viewer.desktop"));
                // Accepting as the Open button does, with its checks.
                static_cast<QDialog*>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
    };
    answerWith(true);
    EXPECT_EQ(chooser.ChooseProgramFile(nullptr), Path("viewer.desktop"));
    answerWith(false);
    EXPECT_EQ(chooser.ChooseProgramFile(nullptr), QString());
}

}  // namespace
