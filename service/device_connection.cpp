#include "device_connection.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "device_name.h"

DeviceConnection::DeviceConnection(ReportSink& sink, DeviceConnectionPorts ports)
    : sink_(sink), ports_(std::move(ports)) {}

DeviceConnection::~DeviceConnection() {
    ReleaseDevice();
}

bool DeviceConnection::ReaderRunning() const {
    return reader_.joinable() && !reader_.get_stop_token().stop_requested();
}

void DeviceConnection::Poll() {
    // A tick that was already due when the reader started finds the device
    // open and read: nothing to do.
    if (ReaderRunning()) {
        ports_.killPollTimer();
        return;
    }
    std::wstring path;
    if (!ports_.findDevicePath(path)) {
        return;
    }
    // A device from an earlier attempt (failed open, or a reader stopped by
    // an arrival) goes first, so that at most one device object and one
    // reader ever exist.
    StopReader();
    DropDevice();

    device_ = ports_.makeDevice();
    device_->Init(path, true);
    openNode_ = std::filesystem::path(path).filename().wstring();
    if (!device_->Open()) {
        DropDevice();
        return;
    }
    ports_.killPollTimer();
    reader_ = std::jthread([this, &device = *device_](const std::stop_token& running) {
        ReadThreadProc(running, device);
    });
}

void DeviceConnection::RestartPolling() {
    // The poll below joins the reader once it finds the device; until then
    // the reader is left to end on its own.
    AskReaderToStop();
    ports_.reloadConfig();
    ports_.armPollTimer();
    Poll();
}

void DeviceConnection::ReleaseDevice() {
    StopReader();
    DropDevice();
}

void DeviceConnection::OnDeviceChange(std::uint32_t event, const DevBroadcastHeader* header) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) {
        return;
    }
    if (header == nullptr || header->deviceType != DBT_DEVTYP_DEVICEINTERFACE) {
        return;
    }
    const auto& record = static_cast<const DevBroadcastDeviceInterface&>(*header);
    if (!MatchDeviceName(record.name)) {
        return;
    }
    if (event == DBT_DEVICEARRIVAL) {
        RestartPolling();
        return;
    }
    // udev hands on notices of different nodes in the order its workers
    // finish them: the removal of a replaced node can come after its
    // successor's arrival, when the successor is open already.
    if (IsAnotherNode(record.name)) {
        return;
    }
    ReleaseDevice();
}

bool DeviceConnection::IsAnotherNode(const std::wstring& noticeName) const {
    if (!device_) {
        return false;
    }
    const std::optional<std::wstring> node = NoticeNodeName(noticeName);
    return node && *node != openNode_;
}

void DeviceConnection::AskReaderToStop() {
    reader_.request_stop();
    if (device_) {
        device_->Wake();
    }
}

void DeviceConnection::StopReader() {
    if (!reader_.joinable()) {
        return;
    }
    AskReaderToStop();
    reader_.join();
}

void DeviceConnection::DropDevice() {
    if (device_) {
        device_->Close();
        device_.reset();
    }
}

void DeviceConnection::ReadThreadProc(const std::stop_token& running, CDeviceBase& device) {
    using Clock = std::chrono::steady_clock;
    std::array<std::uint8_t, REPORT_BUFFER_LENGTH> buffer{};
    // The pause waits on the stop request itself, so the request that wakes
    // the read also cuts the pause short.
    std::mutex pauseMutex;
    std::condition_variable_any pause;
    const auto stopRequested = [&running] { return running.stop_requested(); };
    Clock::time_point pauseEnd = Clock::time_point::min();
    while (!running.stop_requested()) {
        buffer.fill(0);
        const std::uint32_t count =
            device.Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        if (count != 0) {
            if (Clock::now() < pauseEnd) {
                std::unique_lock lock(pauseMutex);
                if (pause.wait_until(lock, running, pauseEnd, stopRequested)) {
                    break;
                }
            }
            sink_.OnReport(buffer, count);
        }
        pauseEnd = Clock::now() + ports_.readerPause;
    }
}
