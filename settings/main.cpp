// ZanCustomBtn: the Palmkey settings dialog.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "zan_custom_btn_app.h"

int main(int /*argc*/, char* /*argv*/[]) {
    // The program takes no arguments, and Qt would act on -platform, -style,
    // -display and more from the command line.
    int qtArgc = 1;
    char programName[] = "ZanCustomBtn";
    char* qtArgv[] = {programName, nullptr};
    QApplication application(qtArgc, qtArgv);

    // Qt's own texts (the file chooser's, the message box's buttons) in the
    // user's language where Qt's translations are installed.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }

    CZanCustomBtnApp program;
    return program.InitInstance();
}
