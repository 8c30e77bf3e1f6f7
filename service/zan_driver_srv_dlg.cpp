/*
 * Runs the service's main object. The constructor builds volume control, input, desktop actions,
 * timers, press counter and report sink in member order, then a DeviceConnection whose ports
 * search hidraw for the device and arm or kill the poll timer. OnInitDialog claims the session's
 * endpoint before anything else, then attaches uinput input, registers device notices, settles the
 * administrator flag, probes the volume back end and loads the configuration before arming the
 * first poll. Datagrams on the endpoint are dispatched by HandleMessage and timer ticks by
 * OnTimer; Destroy tears everything down in a fixed order and sets destroyed_, which the timer,
 * popup and about-box handlers check.
 */
#include "zan_driver_srv_dlg.h"

#include <string_view>

#include "about_box.h"
#include "hid_device.h"
#include "path_text.h"
#include "service_constants.h"
#include "service_log.h"
#include "show_msg_dlg.h"

namespace {

// Which back end the volume keys find at start; each step looks again.
void LogVolumeBackEndAtStart(zan::EndpointStatus status, zan::MixerVolume& mixer) {
    // Done and NotAnswering come from the sound server probe; for any other status the ALSA mixer
    // is read once, only to choose which line is logged.
    switch (status) {
        case zan::EndpointStatus::Done:
            ServiceLog("volume keys: a sound server answers; they step its default output");
            break;
        case zan::EndpointStatus::NotAnswering:
            ServiceLog("volume keys: the sound server does not answer; each key press asks again");
            break;
        default:
            if (mixer.Read()) {
                ServiceLog(
                    "volume keys: no sound server answers; they use the ALSA mixer until one "
                    "does");
            } else {
                ServiceLog(
                    "volume keys: no sound server answers and no ALSA mixer can be read; they "
                    "change nothing until one of them can");
            }
            break;
    }
}

}  // namespace

// Members are built in declaration order, so volume_ receives back ends already made and
// reportSink_ receives pressCounter_ and localActions_ already built; reordering the header
// changes what these references see.
CZanDriverSrvDlg::CZanDriverSrvDlg(ServiceEnvironment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      volume_({*endpointVolume_, *mixerVolume_, windows_, volumeSleep_, config_}),
      input_([](const std::string& line) { ServiceLog(line); }),
      localActions_(DesktopActionPorts{
          .windows = windows_,
          .input = input_,
          .launcher = launcher_,
          .processes = processes_,
          .volumeStep =
              [this](bool up, std::int32_t code) {
                  // The step's outcome is turned into one log line; up and code are passed through
                  // unchanged.
                  ServiceLog(DescribeVolumeStep(up, volume_.VolumeStep(up, code)));
              },
          .log = [](const std::string& line) { ServiceLog(line); },
      }),
      timers_([this](std::uint32_t timerId) { OnTimer(timerId); }),
      pressCounter_(timers_),
      reportSink_(config_, pressCounter_, ActionPorts{windows_, localActions_}) {
    // Built-in key codes first, so the keys have codes even when the document below is never
    // parsed.
    config_.ResetKeyDefaults();
    DeviceConnectionPorts ports{
        .findDevicePath =
            [this](std::wstring& path) {
                const zan::devscout::HidrawSearchResult found =
                    hidrawSearch_.Find(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
                // Any status other than Found leaves path untouched and reports that no device was
                // found.
                if (found.status != zan::devscout::HidrawSearchResult::Status::Found) {
                    return false;
                }
                path = zan::devscout::WideFromUtf8(found.devnode);
                return true;
            },
        .makeDevice = [] { return std::make_unique<CHidDevice>(); },
        .armPollTimer = [this] { timers_.SetTimer(TIMER_POLL_DEVICE, TIMER_POLL_DEVICE_MS); },
        .killPollTimer = [this] { timers_.KillTimer(TIMER_POLL_DEVICE); },
        .reloadConfig = [this] { LoadButtonConfig(); },
    };
    // Made last in the body, after reportSink_ exists, since the connection sends its reports
    // there.
    connection_ = std::make_unique<DeviceConnection>(reportSink_, std::move(ports));
}

CZanDriverSrvDlg::~CZanDriverSrvDlg() {
    // The reader must be gone before the members it uses are destroyed.
    connection_->ReleaseDevice();
}

CZanDriverSrvDlg::StartResult CZanDriverSrvDlg::OnInitDialog() {
    // The endpoint stands where the dialog is created: it is the window that
    // everyone finds by "#32770" / "ZanDriverSrv".
    if (!CreateEndpoint()) {
        // CreateEndpoint leaves startError_ empty only when the name is taken, so an empty error
        // means another service already holds this session's endpoint.
        return startError_.empty() ? StartResult::AlreadyRunning : StartResult::Failed;
    }
    // Made once per service: the uinput device lives as long as the service.
    input_.Attach(std::make_unique<zan::DesktopInputSynthesis>(
        [](const std::string& line) { ServiceLog(line); }));
    // Nothing is visible to hide, but the step keeps its place and its timer.
    timers_.SetTimer(TIMER_HIDE_WINDOW, TIMER_HIDE_WINDOW_MS);
    RegisterDeviceNotices();
    // An administrator value set in the environment wins over IsUserAdministrator(); the atomic
    // holds 1 or 0.
    state_.bAdmin.store(environment_.administrator.value_or(IsUserAdministrator()) ? 1 : 0);
    // Before the first poll, so that no reader can step the volume yet.
    LogVolumeBackEndAtStart(volume_.CreateEndpointVolume(), *mixerVolume_);
    // Before the poll timer, so the first poll already runs with the document's key codes.
    LoadButtonConfig();
    timers_.SetTimer(TIMER_POLL_DEVICE, TIMER_POLL_DEVICE_MS);
    return StartResult::Started;
}

bool CZanDriverSrvDlg::CreateEndpoint() {
    const zan::EndpointFolder folder = zan::EndpointFolder::FromEnvironment();
    if (!folder.notice.empty()) {
        ServiceLog(folder.notice);
    }
    auto created = zan::OwnedEndpoint::Create(folder, SERVICE_WINDOW_CLASS, SERVICE_WINDOW_TITLE);
    if (!created.ok()) {
        // Only a taken name stays silent; every other failure keeps its message for StartError().
        if (created.error().kind != zan::EndpointErrorKind::NameTaken) {
            startError_ = created.error().message;
        }
        return false;
    }
    endpoint_.emplace(std::move(created.value()));
    // The notifier fires on the Qt loop whenever the socket has a datagram to read.
    endpointNotifier_ = new QSocketNotifier(endpoint_->fd(), QSocketNotifier::Read, this);
    connect(endpointNotifier_, &QSocketNotifier::activated, this, [this] { OnEndpointReadable(); });
    return true;
}

void CZanDriverSrvDlg::RegisterDeviceNotices() {
    for (const wchar_t* classText : NOTICE_INTERFACE_CLASSES) {
        // One watch per interface class, each forwarding its events to connection_; Destroy clears
        // them all.
        noticeWatches_.push_back(std::make_unique<DeviceNoticeWatch>(
            m_regedit, this, classText,
            [this](std::uint32_t event, const DevBroadcastHeader* header) {
                connection_->OnDeviceChange(event, header);
            }));
    }
}

void CZanDriverSrvDlg::LoadButtonConfig() {
    // Held only while it is read: a parsed document costs far more memory
    // than the record made from it.
    ConfigDocument document;
    // The administrator flag is read from state_, so OnInitDialog sets it before the first load.
    config_.Reload(document, std::wstring(DOCUMENT_FILE_NAME), std::wstring(DOCUMENT_FOLDER),
                   std::wstring(DOCUMENT_RELATIVE_PATH), state_.bAdmin.load() != 0,
                   environment_.locations);
    // Only a failed parse is logged; the record keeps whatever codes it had before.
    if (document.state != ConfigDocumentState::Parsed) {
        ServiceLog("configuration " + document.path.string() + " " +
                   DescribeConfigDocumentState(document.state) +
                   "; the keys keep their codes from before");
    }
}

void CZanDriverSrvDlg::OnEndpointReadable() {
    // Destroy() may run inside HandleMessage and drop the endpoint.
    while (endpoint_) {
        const auto message = endpoint_->Receive();
        // No message means the socket has nothing more for now.
        if (!message) {
            return;
        }
        HandleMessage(*message);
    }
}

void CZanDriverSrvDlg::HandleMessage(const zan::WindowMessage& message) {
    switch (message.message) {
        case MSG_RELOAD_CONFIG:
            OnReloadConfig();
            break;
        case MSG_SHOW_PROMPT:
            OnShowPrompt(message.lParam);
            break;
        case WM_SYSCOMMAND:
            OnSysCommand(message.wParam);
            break;
        case WM_CLOSE:
            Destroy();
            break;
        // Unknown messages are ignored.
        default:
            break;
    }
}

void CZanDriverSrvDlg::OnReloadConfig() {
    LoadButtonConfig();
}

void CZanDriverSrvDlg::OnShowPrompt(std::int64_t kind) {
    ServiceLog("popup request, kind " + std::to_string(kind));
    // A headless service has no QApplication to make a window with.
    if (!environment_.displayAvailable || destroyed_) {
        return;
    }
    // The snapshot keeps this configuration alive for the call even if a reload replaces it
    // meanwhile.
    const std::shared_ptr<const ButtonConfig> config = config_.Snapshot();
    // No content comes back for kinds that show no popup, and then nothing is shown.
    if (const auto content = PromptContentFor(kind, *config, config_.VolumeText())) {
        ShowPrompt(*content, *config);
    }
}

void CZanDriverSrvDlg::ShowPrompt(const PromptContent& content, const ButtonConfig& config) {
    // One popup per service: later requests change only pictures and text, and the background and
    // times from the first Setup stay.
    if (m_pPromptDlg) {
        m_pPromptDlg->Refresh(content.image, content.image2, content.text);
        return;
    }
    m_pPromptDlg = std::make_unique<CShowMsgDlg>(environment_.locations.programDir);
    m_pPromptDlg->Setup(content, config.popupTimeBegin, config.popupTimeEnd);
    m_pPromptDlg->Create();
}

void CZanDriverSrvDlg::OnSysCommand(std::uint64_t command) {
    // Only the bits kept by SYSCOMMAND_MASK are compared with the two known commands.
    const std::uint64_t masked = command & SYSCOMMAND_MASK;
    if (masked == SYSCOMMAND_ABOUT) {
        if (environment_.displayAvailable && !destroyed_) {
            // The about box is made on the first request and reused afterwards.
            if (!aboutBox_) {
                aboutBox_ = std::make_unique<AboutBox>();
            }
            aboutBox_->Show();
        }
        return;
    }
    // Every other command goes to the dialog's default handling, of which
    // only closing means anything for a window nobody sees.
    if (masked == SYSCOMMAND_CLOSE) {
        Destroy();
    }
}

void CZanDriverSrvDlg::OnTimer(std::uint32_t timerId) {
    // Kills are queued; a tick that slips in after shutdown must not reopen
    // the device.
    if (destroyed_) {
        return;
    }
    // There is nothing to hide; killing the timer on its first tick makes this step one-shot.
    if (timerId == TIMER_HIDE_WINDOW) {
        timers_.KillTimer(TIMER_HIDE_WINDOW);
        return;
    }
    DriverTimerProc(timerId);
}

void CZanDriverSrvDlg::DriverTimerProc(std::uint32_t timerId) {
    if (timerId == TIMER_POLL_DEVICE) {
        connection_->Poll();
    } else if (timerId == TIMER_CLICK_WINDOW) {
        // The click window has closed, so the presses counted in it are resolved into actions.
        ResolvePresses(pressCounter_, windows_, input_);
    }
}

void CZanDriverSrvDlg::Destroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    // The device goes first, so its reader stops before the notices, timers and endpoint it could
    // reach are torn down.
    connection_->ReleaseDevice();
    noticeWatches_.clear();
    timers_.KillTimer(TIMER_POLL_DEVICE);
    timers_.KillTimer(TIMER_CLICK_WINDOW);
    timers_.KillTimer(TIMER_HIDE_WINDOW);
    if (endpointNotifier_ != nullptr) {
        endpointNotifier_->setEnabled(false);
        endpointNotifier_->deleteLater();
        endpointNotifier_ = nullptr;
    }
    endpoint_.reset();
    m_pPromptDlg.reset();
    aboutBox_.reset();
    // Emitted only once, since a second call returns at the destroyed_ guard.
    emit finished();
}
