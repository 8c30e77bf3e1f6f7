#pragma once
// The few texts the settings program says itself rather than take from the
// document: the file chooser's filters and the messages of a failed save. In
// Chinese for a Chinese locale, as the product is, in English otherwise.

#include <QLocale>
#include <QString>

struct OwnTexts {
    QString programsFilter;  // "Description (patterns)", as QFileDialog reads it
    QString allFilesFilter;
    QString chooserTitle;
    // A failed save that left the file as it was: the message's first line
    // and the rest (%1: the document's path).
    QString saveFailed;
    QString saveFailedDetails;
    // A failed save that left some new values in the file.
    QString savedPartly;
    QString savedPartlyDetails;
};

const OwnTexts& OwnTextsFor(const QLocale& locale = QLocale());
