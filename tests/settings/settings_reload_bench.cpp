// From OK in the settings dialog to the running service having read the new
// document: seven rows, fifteen atomic saves, the reload notice, the
// service's read. Prints figures; asserts nothing.
//
// The service runs as its own process in a private session. The moment it
// has read the document is seen through inotify: the dialog's writes read
// the file fifteen times before OK returns, so the sixteenth read to end is
// the service's. The share of the saves' fsync calls is measured apart, on
// files of the document's size in the same folder, and the CPU time OK
// takes tells work from waiting.
//
// Usage: settings_reload_bench [runs]   (default 20)

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "platform/unique_fd.h"
#include "service_harness.h"
#include "ui_zan_custom_btn_dlg.h"
#include "zan_custom_btn_dlg.h"
#include "zan_test_support/series_summary.h"

namespace {

using namespace service_test;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int SAVES_PER_OK = 15;

std::string FileContent(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Counts reads of one file in a folder that have come to an end.
class ReadWatch {
public:
    ReadWatch(const std::filesystem::path& folder, std::string name)
        : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), name_(std::move(name)) {
        ::inotify_add_watch(fd_.get(), folder.c_str(), IN_CLOSE_NOWRITE);
    }

    void Drain() {
        while (Next(std::chrono::milliseconds(0))) {
        }
    }

    // Waits for the count-th finished read from now; false on timeout.
    bool WaitForReads(int count, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (int seen = 0; seen < count;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0) {
                return false;
            }
            seen += Next(left);
        }
        return true;
    }

private:
    // Reads finished on the file among the next batch of events.
    int Next(std::chrono::milliseconds timeout) {
        pollfd ready{fd_.get(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
            return 0;
        }
        alignas(inotify_event) char buffer[4096];
        const ssize_t length = ::read(fd_.get(), buffer, sizeof buffer);
        int reads = 0;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->len > 0 && name_ == event->name) {
                ++reads;
            }
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        return reads;
    }

    zan::UniqueFd fd_;
    std::string name_;
};

// CPU time this thread has run, from the scheduler's own count: fine
// enough for a few milliseconds, unlike the tick-based user and system times.
double ThreadCpuMilliseconds() {
    std::ifstream in("/proc/thread-self/schedstat");
    double nanoseconds = 0;
    in >> nanoseconds;
    return nanoseconds / 1e6;
}

// The fsync calls of one OK's saves alone: fifteen files of the document's
// size written, flushed with their folder, and renamed into place.
double FsyncCostOfOneOk(const std::filesystem::path& folder, const std::string& content) {
    const zan::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    double spent = 0;
    for (int save = 0; save < SAVES_PER_OK; ++save) {
        const auto temporary = folder / ".bench.tmp";
        zan::UniqueFd file(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (::write(file.get(), content.data(), content.size()) !=
            static_cast<ssize_t>(content.size())) {
            std::perror("write");
            std::exit(1);
        }
        const auto start = Clock::now();
        (void)::fsync(file.get());
        spent += Milliseconds(Clock::now() - start).count();
        file.Reset();
        std::filesystem::rename(temporary, folder / "bench-target.xml");
        const auto folderStart = Clock::now();
        (void)::fsync(dir.get());
        spent += Milliseconds(Clock::now() - folderStart).count();
    }
    return spent;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    Session session;
    session.WriteDeliveredDocument(FileContent(BinDir() / "Palmkey.xml"));
    Process service = Process::Start({session.ProgramPath().string()}, false);
    if (!session.WaitForServiceWindow()) {
        std::fprintf(stderr, "the service did not start: %s\n", service.Stderr().c_str());
        return 1;
    }
    settings_test::Application();
    const std::filesystem::path folder = session.ProgramPath().parent_path();
    ReadWatch reads(folder, "Palmkey.xml");

    std::vector<double> toReload;
    std::vector<double> toOkReturned;
    std::vector<double> noticeToRead;
    std::vector<double> okCpu;
    for (int run = 0; run < runs; ++run) {
        SettingsEnvironment environment;
        environment.locations = {folder, session.root() / "config"};
        environment.administrator = true;
        CZanCustomBtnDlg dialog(std::move(environment));
        dialog.OnInitDialog();
        dialog.Form().customRadio->click();
        // A different entry each time, so every run changes the file.
        dialog.Form().keyCombo7->setCurrentIndex(run % 2 == 0 ? 7 : 8);
        reads.Drain();

        const double cpuBefore = ThreadCpuMilliseconds();
        const auto start = Clock::now();
        dialog.Form().okButton->click();
        const auto okReturned = Clock::now();
        okCpu.push_back(ThreadCpuMilliseconds() - cpuBefore);
        if (dialog.result() != QDialog::Accepted ||
            !reads.WaitForReads(SAVES_PER_OK + 1, std::chrono::seconds(10))) {
            std::fprintf(stderr, "run %d: the save or the service's read did not happen\n", run);
            return 1;
        }
        const auto reloaded = Clock::now();
        toOkReturned.push_back(Milliseconds(okReturned - start).count());
        toReload.push_back(Milliseconds(reloaded - start).count());
        noticeToRead.push_back(Milliseconds(reloaded - okReturned).count());
    }

    std::vector<double> fsyncs;
    const std::string content = FileContent(session.DeliveredDocument());
    for (int run = 0; run < runs; ++run) {
        fsyncs.push_back(FsyncCostOfOneOk(folder, content));
    }

    const zan_test::SeriesSummary reload = zan_test::Summarise(toReload);
    const zan_test::SeriesSummary saves = zan_test::Summarise(toOkReturned);
    const zan_test::SeriesSummary flushing = zan_test::Summarise(fsyncs);
    const zan_test::SeriesSummary reaction = zan_test::Summarise(noticeToRead);
    const zan_test::SeriesSummary cpu = zan_test::Summarise(okCpu);
    std::printf(
        "OK to the service's read of the new document, %d runs: median %.2f ms, worst %.2f ms\n",
        runs, reload.median, reload.worst);
    std::printf(
        "  of which OK itself (%d atomic saves, then 2427): median %.2f ms, worst %.2f ms\n",
        SAVES_PER_OK, saves.median, saves.worst);
    std::printf("  CPU time the dialog spent in OK: median %.2f ms, worst %.2f ms\n", cpu.median,
                cpu.worst);
    std::printf("  then to the service's read: median %.2f ms, worst %.2f ms\n", reaction.median,
                reaction.worst);
    std::printf(
        "  fsync calls of %d saves (file and folder, %zu bytes): median %.2f ms, worst %.2f ms\n",
        SAVES_PER_OK, content.size(), flushing.median, flushing.worst);
    service.Signal(SIGTERM);
    service.WaitExit();
    return 0;
}
