// The floor any Qt service pays at start and at rest: a QCoreApplication
// with a one-second timer (precise, as the service's timers are) and a
// socket notifier on a descriptor that never becomes readable. Prints
// "ready" once both are set up and runs until a signal ends it.
// service_floor_bench measures ZanDriverSrv against it; built twice, with
// Qt Core alone and linked with Qt Widgets and Gui as the service is.

#include <sys/eventfd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "platform/unique_fd.h"

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    const zan::UniqueFd quiet(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const QSocketNotifier notifier(quiet.get(), QSocketNotifier::Read);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(1000);
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
