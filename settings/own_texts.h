#pragma once
// The few texts the settings program says itself rather than take from the
// document: the file chooser's filters and the message of a failed save. In
// Chinese for a Chinese locale, as the product is, in English otherwise.

#include <QLocale>
#include <QString>

struct OwnTexts {
    QString programsFilter;  // "Description (patterns)", as QFileDialog reads it
    QString allFilesFilter;
    QString chooserTitle;
    QString saveFailed;         // the message's first line
    QString saveFailedDetails;  // %1: the document's path
};

const OwnTexts& OwnTextsFor(const QLocale& locale = QLocale());
