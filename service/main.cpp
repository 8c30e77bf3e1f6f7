// ZanDriverSrv: the Palmkey button service.

#include <locale.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/program_icon.h"
#include "qt_platform.h"
#include "zan_driver_srv_app.h"

namespace {

bool EnvironmentLocaleInstalled() {
    const locale_t environmentLocale = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (environmentLocale == static_cast<locale_t>(nullptr)) {
        return false;
    }
    ::freelocale(environmentLocale);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Document texts convert through the locale's codeset. QCoreApplication
    // applies the environment's locale itself (setlocale(LC_ALL, "")); a
    // locale that is not installed leaves the C locale, which the document
    // layer reads as UTF-8, and the user should hear why.
    if (!EnvironmentLocaleInstalled()) {
        std::cerr << "ZanDriverSrv: the environment's locale is not installed; texts are read as "
                     "UTF-8\n";
    }

    // The service takes no arguments, and Qt must not act on any either
    // (-platform, -display, -style ...): it gets the program name, and the
    // platforms the service chooses for itself (qt_platform.h). They go to
    // Qt as its -platform argument, never into the environment: every
    // program the service starts inherits that, and must get the session's
    // own QT_QPA_PLATFORM (or none); putting the old value back once the
    // QApplication exists would race with Qt's X11 event thread. All of it
    // lives as long as the application object, as Qt requires.
    char fallbackName[] = "ZanDriverSrv";
    char platformOption[] = "-platform";
    const DisplayEnvironment display = DisplayEnvironment::FromProcess();
    std::string platforms = ServiceQtPlatforms(display);
    std::vector<char*> qtArguments{argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName};
    if (!platforms.empty()) {
        qtArguments.push_back(platformOption);
        qtArguments.push_back(platforms.data());
    }
    qtArguments.push_back(nullptr);
    int qtArgumentCount = static_cast<int>(qtArguments.size()) - 1;

    std::unique_ptr<QCoreApplication> app;
    bool displayAvailable = false;
    if (platforms.empty()) {
        app = std::make_unique<QCoreApplication>(qtArgumentCount, qtArguments.data());
    } else {
        app = std::make_unique<QApplication>(qtArgumentCount, qtArguments.data());
        displayAvailable =
            QGuiApplication::platformName().toStdString() != std::string(HEADLESS_QT_PLATFORM);
        if (displayAvailable) {
            QApplication::setQuitOnLastWindowClosed(false);
            QApplication::setWindowIcon(zan::ProgramIcon());
        } else {
            std::cerr << "ZanDriverSrv: " << HeadlessReason(display, QtWaylandPlatformInstalled())
                      << "\n";
        }
    }
    CZanDriverSrvApp service(*app, displayAvailable);
    return service.InitInstance();
}
