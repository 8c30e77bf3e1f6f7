#include "program_file_chooser.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSortFilterProxyModel>

#include "own_texts.h"

namespace {

const QString PROGRAM_FOLDER = QStringLiteral("/usr/bin");

// "Programs (*)" -> "Programs": the dialog names a filter either way.
QString FilterDescription(const QString& filter) {
    return filter.section(QStringLiteral(" ("), 0, 0);
}

}  // namespace

// Hides what is neither a folder, an executable file nor a .desktop entry,
// while the programs filter is selected.
class ProgramFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetProgramsOnly(bool programsOnly) {
        if (programsOnly != programsOnly_) {
            programsOnly_ = programsOnly;
            invalidateFilter();
        }
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!programsOnly_ || files == nullptr) {
            return true;
        }
        const QFileInfo info = files->fileInfo(files->index(sourceRow, 0, sourceParent));
        return info.isDir() || (info.isFile() && info.isExecutable()) ||
               info.suffix() == QStringLiteral("desktop");
    }

private:
    bool programsOnly_ = true;
};

ProgramFileDialog::ProgramFileDialog(QWidget* owner) : QFileDialog(owner) {
    const OwnTexts& texts = OwnTextsFor();
    setWindowTitle(texts.chooserTitle);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setDirectory(PROGRAM_FOLDER);
    // Both patterns are "*": the programs filter is the check below, and
    // showing "(*)" beside it would say otherwise.
    setOption(QFileDialog::HideNameFilterDetails);
    setNameFilters({texts.programsFilter, texts.allFilesFilter});
    selectNameFilter(texts.programsFilter);
    connect(this, &QFileDialog::filterSelected, this, &ProgramFileDialog::FollowFilter);
}

void ProgramFileDialog::showEvent(QShowEvent* event) {
    // Qt builds its own dialog's views only when no desktop dialog takes
    // over, just before this; a filter model given earlier would be dropped.
    if (programFilter_ == nullptr && findChild<QAbstractItemView*>() != nullptr) {
        // A header that changes its model would ask the new one about its
        // old folder; the dialog gives it the folder again right after.
        for (QHeaderView* header : findChildren<QHeaderView*>()) {
            header->setRootIndex(QModelIndex());
        }
        programFilter_ = new ProgramFilter(this);
        setProxyModel(programFilter_);
        FollowFilter(selectedNameFilter());
    }
    QFileDialog::showEvent(event);
}

void ProgramFileDialog::FollowFilter(const QString& filter) {
    if (programFilter_ != nullptr) {
        programFilter_->SetProgramsOnly(FilterDescription(filter) ==
                                        FilterDescription(OwnTextsFor().programsFilter));
    }
}

QString QtProgramFileChooser::ChooseProgramFile(QWidget* owner) {
    ProgramFileDialog dialog(owner);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}
