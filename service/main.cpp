// ZanDriverSrv: the Palmkey button service.

#include <locale.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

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

// QT_QPA_PLATFORM set while the QApplication is made, then given back its
// own value, so that programs the service starts see the user's setting and
// not the service's list.
class ScopedQtPlatform {
public:
    explicit ScopedQtPlatform(const std::string& platforms) {
        if (qEnvironmentVariableIsSet(NAME)) {
            previous_ = qgetenv(NAME);
        }
        qputenv(NAME, QByteArray::fromStdString(platforms));
    }
    ~ScopedQtPlatform() {
        if (previous_) {
            qputenv(NAME, *previous_);
        } else {
            qunsetenv(NAME);
        }
    }
    ScopedQtPlatform(const ScopedQtPlatform&) = delete;
    ScopedQtPlatform& operator=(const ScopedQtPlatform&) = delete;

private:
    static constexpr const char* NAME = "QT_QPA_PLATFORM";
    std::optional<QByteArray> previous_;
};

}  // namespace

int main(int argc, char* argv[]) {
    // The service takes no arguments, and Qt must not act on any either
    // (-platform, -display, -style ...): it gets the program name only. Both
    // live as long as the application object, as Qt requires.
    char fallbackName[] = "ZanDriverSrv";
    char* qtArguments[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    int qtArgumentCount = 1;

    // Document texts convert through the locale's codeset. QCoreApplication
    // applies the environment's locale itself (setlocale(LC_ALL, "")); a
    // locale that is not installed leaves the C locale, which the document
    // layer reads as UTF-8, and the user should hear why.
    if (!EnvironmentLocaleInstalled()) {
        std::cerr << "ZanDriverSrv: the environment's locale is not installed; texts are read as "
                     "UTF-8\n";
    }
    const DisplayEnvironment display = DisplayEnvironment::FromProcess();
    const std::string platforms = ServiceQtPlatforms(display);
    std::unique_ptr<QCoreApplication> app;
    bool displayAvailable = false;
    if (platforms.empty()) {
        app = std::make_unique<QCoreApplication>(qtArgumentCount, qtArguments);
    } else {
        {
            const ScopedQtPlatform platformList(platforms);
            app = std::make_unique<QApplication>(qtArgumentCount, qtArguments);
        }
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
