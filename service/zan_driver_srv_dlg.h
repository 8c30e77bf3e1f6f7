#pragma once
// The service's main window. On Linux it is the endpoint "#32770" /
// "ZanDriverSrv" (a datagram socket watched on the Qt loop) rather than a
// hidden dialog; it owns the service's timers, the device-notice
// registrations, the device connection and the configuration record, and
// every handler runs on the main thread.
//
// Life: construct (built-in key codes), OnInitDialog (the start-up steps in
// their order), then the Qt loop delivers messages, timers, notices and
// signals; Destroy (or WM_CLOSE, or a termination signal) releases the
// device first and then everything else, and emits finished().

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "button_config.h"
#include "config/config_document.h"
#include "desktop_actions.h"
#include "device_connection.h"
#include "device_notice_watch.h"
#include "driver_state.h"
#include "hidraw_search.h"
#include "logged_input_synthesis.h"
#include "platform/endpoints.h"
#include "platform/launcher.h"
#include "platform/processes.h"
#include "platform/volume.h"
#include "platform/x11_windows.h"
#include "press_counter.h"
#include "prompt_content.h"
#include "qt_timer_port.h"
#include "service_report_sink.h"
#include "thread_sleep.h"
#include "volume_control.h"

// Where the service looks for its document and whether it counts as run by
// an administrator. The defaults come from the process (the program's
// folder, $XDG_CONFIG_HOME, effective uid 0); tests set their own.
struct ServiceEnvironment {
    ConfigLocations locations = ConfigLocations::ForThisProcess();
    std::optional<bool> administrator;  // nullopt: IsUserAdministrator()
    bool displayAvailable = false;      // the about box and the popup need one
};

class AboutBox;
class CShowMsgDlg;

class CZanDriverSrvDlg : public QObject {
    Q_OBJECT
public:
    enum class StartResult {
        Started,
        AlreadyRunning,  // another service holds the endpoint of this session
        Failed,          // the endpoint could not be made; see StartError()
    };

    explicit CZanDriverSrvDlg(ServiceEnvironment environment = {}, QObject* parent = nullptr);
    ~CZanDriverSrvDlg() override;
    CZanDriverSrvDlg(const CZanDriverSrvDlg&) = delete;
    CZanDriverSrvDlg& operator=(const CZanDriverSrvDlg&) = delete;

    StartResult OnInitDialog();
    const std::string& StartError() const { return startError_; }

    // Message handlers.
    void OnReloadConfig();
    // Kinds 1, 2, 4 and 5 show the notification popup; any other kind, and
    // any kind on a service without a display, nothing.
    void OnShowPrompt(std::int64_t kind);
    void OnSysCommand(std::uint64_t command);
    void HandleMessage(const zan::WindowMessage& message);

    // The shutdown path: the device first, then notices, timers and the
    // endpoint (its file is removed). Idempotent; emits finished() once.
    void Destroy();

    const ButtonConfigStore& Config() const { return config_; }
    // The volume step writes its text here before it asks for a popup.
    ButtonConfigStore& Config() { return config_; }
    const DriverState& State() const { return state_; }
    const DeviceConnection& Connection() const { return *connection_; }
    // Null until the first popup; afterwards the one popup of the service.
    CShowMsgDlg* PromptDialog() const { return m_pPromptDlg.get(); }
    // Null until the first about box request.
    const AboutBox* About() const { return aboutBox_.get(); }

signals:
    void finished();

private:
    void OnEndpointReadable();
    void OnTimer(std::uint32_t timerId);
    void DriverTimerProc(std::uint32_t timerId);
    void RegisterDeviceNotices();
    void LoadButtonConfig();
    bool CreateEndpoint();
    void ShowPrompt(const PromptContent& content, const ButtonConfig& config);

    ServiceEnvironment environment_;
    DriverState state_;
    ButtonConfigStore config_;
    // Resolved once: the service's environment does not change while it
    // runs, and every report looks up two relays.
    zan::LinuxWindowSystem endpoints_{zan::EndpointFolder::FromEnvironment()};
    zan::X11WindowSystem x11Windows_;
    zan::DesktopWindowSystem windows_{endpoints_, x11Windows_};
    // The volume back ends live as long as the window; the sound server
    // connection is made at start (OnInitDialog) and released with them.
    std::unique_ptr<zan::EndpointVolume> endpointVolume_ = zan::MakeSoundServerVolume();
    std::unique_ptr<zan::MixerVolume> mixerVolume_ = zan::MakeAlsaMixerVolume();
    ThreadSleep volumeSleep_;
    VolumeControl volume_;
    // The back end is chosen in OnInitDialog, once the service knows it is
    // the only one in this session.
    LoggedInputSynthesis input_;
    zan::LinuxLauncher launcher_;
    zan::LinuxProcessTable processes_;
    DesktopActions localActions_;
    QtTimerPort timers_;
    PressCounter pressCounter_;
    ServiceReportSink reportSink_;
    Cregedit m_regedit;
    // The poll timer's HID search, kept for the service's life: every tick
    // lists the hidraw class folder and asks udev only about new nodes.
    zan::devscout::HidrawSearch hidrawSearch_;
    std::vector<std::unique_ptr<DeviceNoticeWatch>> noticeWatches_;
    std::optional<zan::OwnedEndpoint> endpoint_;
    // A child of the window: Destroy may run inside its own activation, so
    // it is released with deleteLater, and the window deletes it at the
    // latest.
    QSocketNotifier* endpointNotifier_ = nullptr;
    std::unique_ptr<CShowMsgDlg> m_pPromptDlg;
    std::unique_ptr<AboutBox> aboutBox_;
    std::string startError_;
    bool destroyed_ = false;
    // Last: destroyed first, so the reader is joined while everything it
    // uses still exists.
    std::unique_ptr<DeviceConnection> connection_;
};
