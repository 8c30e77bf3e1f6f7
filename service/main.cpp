// ZanDriverSrv: the Palmkey button service.

#include <locale.h>

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "display_probe.h"
#include "platform/program_icon.h"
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
    // platform the service chooses for itself (display_probe.h says why as
    // an argument). All of it lives as long as the application object, as
    // Qt requires.
    char fallbackName[] = "ZanDriverSrv";
    char platformOption[] = "-platform";
    std::string platform = ChooseServiceQtPlatform();
    std::vector<char*> qtArguments{argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName};
    if (!platform.empty()) {
        qtArguments.push_back(platformOption);
        qtArguments.push_back(platform.data());
    }
    qtArguments.push_back(nullptr);
    int qtArgumentCount = static_cast<int>(qtArguments.size()) - 1;

    // QApplication ends the process when its display cannot be reached, so
    // the service asks first; without one it runs headless and shows nothing.
    const bool displayAvailable = DisplayReachable();
    std::unique_ptr<QCoreApplication> app;
    if (displayAvailable) {
        app = std::make_unique<QApplication>(qtArgumentCount, qtArguments.data());
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setWindowIcon(zan::ProgramIcon());
    } else {
        app = std::make_unique<QCoreApplication>(qtArgumentCount, qtArguments.data());
    }
    CZanDriverSrvApp service(*app, displayAvailable);
    return service.InitInstance();
}
