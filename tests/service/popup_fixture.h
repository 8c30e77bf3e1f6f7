#pragma once
// A service with a display for the popup tests: a private runtime folder, a
// program folder with a document whose popup pictures are plain-coloured
// PNGs made here (or the delivered document and pictures), and the main
// window started on it. Needs a QApplication.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "service_constants.h"
#include "service_harness.h"
#include "show_msg_dlg.h"
#include "zan_driver_srv_dlg.h"

namespace popup_test {

// The test program's application, made on first use (test listing needs
// none) and never destroyed: QTest's input devices are torn down at exit
// after a static application would be, and crash there.
inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "service_popup_test";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// Saves what a test saw as test-artefacts/popup/NAME in the build tree.
inline void SaveArtefact(const QImage& image, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(ZAN_TEST_ARTEFACT_DIR) / "popup";
    std::filesystem::create_directories(dir);
    image.save(QString::fromStdString((dir / name).string()));
}

// Colours of the pictures, far from each other and from the text's black.
inline const QColor BACKGROUND{40, 150, 70};
inline const QColor VOLUME{220, 30, 30};
inline const QColor VOLUME_UP{30, 60, 220};
inline const QColor VOLUME_DOWN{230, 200, 20};
inline const QColor PRINT{200, 40, 200};
inline const QColor CUT{20, 200, 210};

// The background is smaller than the window, so what lies beyond it shows
// whether it was drawn unscaled.
inline constexpr int BACKGROUND_WIDTH = 120;
inline constexpr int BACKGROUND_HEIGHT = 60;
inline constexpr int PICTURE_SIDE = 24;
inline constexpr int PICTURE2_SIDE = 12;

inline void SavePicture(const std::filesystem::path& path, int width, int height,
                        const QColor& colour) {
    std::filesystem::create_directories(path.parent_path());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    image.save(QString::fromStdString(path.string()), "PNG");
}

struct PopupTimes {
    int begin = 2;
    int end = 6;
};

// The program folder as the build delivers it: its Palmkey.xml and images/.
struct DeliveredFiles {};

class PopupService {
public:
    explicit PopupService(PopupTimes times = {}, bool display = true) {
        const std::filesystem::path images = ProgramDir() / "images";
        SavePicture(images / "dlgbk.png", BACKGROUND_WIDTH, BACKGROUND_HEIGHT, BACKGROUND);
        SavePicture(images / "vol.png", PICTURE_SIDE, PICTURE_SIDE, VOLUME);
        SavePicture(images / "volup.png", PICTURE2_SIDE, PICTURE2_SIDE, VOLUME_UP);
        SavePicture(images / "voldn.png", PICTURE2_SIDE, PICTURE2_SIDE, VOLUME_DOWN);
        SavePicture(images / "prt.png", PICTURE_SIDE, PICTURE_SIDE, PRINT);
        SavePicture(images / "cut.png", PICTURE_SIDE, PICTURE_SIDE, CUT);
        WriteDocument(times, R"(DlgBk="images/dlgbk.png" Vol="images/vol.png" )"
                             R"(VolUp="images/volup.png" VolDn="images/voldn.png" )"
                             R"(Prt="images/prt.png" Cut="images/cut.png")");
        Start(display);
    }

    // Needs the build's pictures in bin/images.
    explicit PopupService(DeliveredFiles /*delivered*/) {
        std::filesystem::create_directories(ProgramDir());
        std::filesystem::copy_file(service_test::BinDir() / "Palmkey.xml",
                                   ProgramDir() / "Palmkey.xml");
        std::filesystem::copy(service_test::BinDir() / "images", ProgramDir() / "images",
                              std::filesystem::copy_options::recursive);
        Start(true);
    }

    ~PopupService() { window_->Destroy(); }
    PopupService(const PopupService&) = delete;
    PopupService& operator=(const PopupService&) = delete;

    bool Started() const { return started_; }
    CZanDriverSrvDlg& Window() { return *window_; }
    CShowMsgDlg* Popup() const { return window_->PromptDialog(); }
    std::filesystem::path ProgramDir() const { return dir_.path() / "program"; }

    void Request(std::int64_t kind) { window_->HandleMessage({MSG_SHOW_PROMPT, 0, kind}); }

    // What the volume step hands over before it asks for a volume popup.
    void SetVolumeText(const std::wstring& text) { window_->Config().SetVolumeText(text); }

    // Rewrites the document's picture attributes (section KwRes, element
    // DlgShowImg) and reloads it.
    void ReplacePictures(const std::string& attributes) {
        WriteDocument(times_, attributes);
        window_->OnReloadConfig();
    }

private:
    void Start(bool display) {
        const std::filesystem::path run = dir_.path() / "run";
        std::filesystem::create_directory(run);
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        ServiceEnvironment environment;
        environment.locations.programDir = ProgramDir();
        environment.locations.appDataDir = dir_.path() / "config";
        environment.administrator = true;
        environment.displayAvailable = display;
        window_ = std::make_unique<CZanDriverSrvDlg>(std::move(environment));
        started_ = window_->OnInitDialog() == CZanDriverSrvDlg::StartResult::Started;
    }

    void WriteDocument(PopupTimes times, const std::string& pictureAttributes) {
        times_ = times;
        std::filesystem::create_directories(ProgramDir());
        std::ofstream(ProgramDir() / "Palmkey.xml")
            << "<?xml version=\"1.0\"?>\n<Config><KwRes>"
            << "<DlgShow TimeBegin=\"" << times.begin << "\" TimeEnd=\"" << times.end << "\"/>"
            << "<DlgShowImg " << pictureAttributes << "/>"
            << "<Prompt PrScr=\"截屏已完成\" Print=\"请先打开白板软件再打印\" Vlome=\"音量：\"/>"
            << "</KwRes></Config>\n";
    }

    service_test::TempDir dir_;
    PopupTimes times_;
    std::unique_ptr<CZanDriverSrvDlg> window_;
    bool started_ = false;
};

}  // namespace popup_test
