// The notification popup on Qt's offscreen platform, requested through the
// service's message 2428: what each kind shows and where, one window that
// is refreshed and shown again, the close square, and the delivered
// document's background as painted. Leaves a picture of each kind in the
// test artefacts. That the popup never takes the focus is
// shown on a real X server (popup_x11_test): the offscreen platform hands
// the focus to every window it shows, tooltips aside.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QRegion>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/dialog_units.h"
#include "popup_fixture.h"

// fontconfig keeps its font cache for the life of the process and Qt never
// frees it, so LeakSanitizer would count it at exit. Nothing of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    // Each line of the form leak:NAME makes LeakSanitizer ignore leaks whose stack passes through
    // a library matching NAME.
    return "leak:libfontconfig.so\n";
}

namespace {

using namespace popup_test;

// Upper bound for each qWaitFor; it returns as soon as its condition holds, so passing tests
// rarely wait this long.
constexpr int WAIT_MS = 10'000;

// A pixel a little inside the top-left corner of a template control.
QPoint InsidePlace(const CShowMsgDlg& popup, const zan::DialogRect& place) {
    // The control's template rectangle is turned into pixels with the popup font's base units. The
    // 2-pixel inset keeps the sampled pixel inside the control rather than on its edge.
    return zan::DialogRectToPixels(place, zan::BaseUnitsOf(popup.font())).topLeft() + QPoint(2, 2);
}

// Template places sampled for the first and second picture. They must match where the popup lays
// out its picture labels, or the colour checks read the background.
const zan::DialogRect PICTURE_PLACE{9, 20, 20, 20};
const zan::DialogRect PICTURE2_PLACE{143, 23, 15, 13};

QString LabelText(const CShowMsgDlg& popup) {
    return popup.findChild<QLabel*>(QStringLiteral("text"))->text();
}

// The popup is made only by a valid request, so Popup() stays null until then.
bool WaitUntilShown(const PopupService& service) {
    return QTest::qWaitFor(
        [&] { return service.Popup() != nullptr && service.Popup()->isVisible(); }, WAIT_MS);
}

class PopupTest : public ::testing::Test {
protected:
    void SetUp() override { TestApplication(); }
};

// kind is the request's last field. volumeText is handed to the configuration first. picture2 is
// nullopt where the second place must show neither volume arrow.
struct KindCase {
    const char* what;
    std::int64_t kind;
    const wchar_t* volumeText;
    QString text;
    QColor picture;
    std::optional<QColor> picture2;
};

void PrintTo(const KindCase& testCase, std::ostream* out) {
    *out << testCase.what;
}

class PopupKindTest : public PopupTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(PopupKindTest, ShowsTheKindsPicturesAndTextAtTheBottomRight) {
    const KindCase& shown = GetParam();
    PopupService service;
    ASSERT_TRUE(service.Started());
    service.SetVolumeText(shown.volumeText);
    service.Request(shown.kind);
    ASSERT_TRUE(WaitUntilShown(service));
    CShowMsgDlg& popup = *service.Popup();

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame's bottom-right corner sits on the bottom-right of the screen's available area,
    // which leaves out panels.
    EXPECT_EQ(popup.frameGeometry().bottomRight(), area.bottomRight());
    EXPECT_EQ(popup.size(),
              zan::DialogRectToPixels({0, 0, 175, 59}, zan::BaseUnitsOf(popup.font())).size());
    EXPECT_EQ(popup.font().pointSize(), 8);
    EXPECT_EQ(LabelText(popup), shown.text);

    const QImage seen = popup.grab().toImage();
    SaveArtefact(seen, "kind-" + std::to_string(shown.kind) + ".png");
    EXPECT_EQ(seen.pixelColor(2, 2), BACKGROUND);
    // The background is only 120 by 60 pixels, smaller than the window. A stretched background
    // would also colour this far corner.
    EXPECT_NE(seen.pixelColor(popup.width() - 3, popup.height() - 3), BACKGROUND)
        << "the background is drawn at its own size, not stretched";
    EXPECT_EQ(seen.pixelColor(InsidePlace(popup, PICTURE_PLACE)), shown.picture);
    const QColor atPicture2 = seen.pixelColor(InsidePlace(popup, PICTURE2_PLACE));
    if (shown.picture2) {
        EXPECT_EQ(atPicture2, *shown.picture2);
    } else {
        EXPECT_NE(atPicture2, VOLUME_UP);
        EXPECT_NE(atPicture2, VOLUME_DOWN);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PopupKindTest,
    ::testing::Values(
        KindCase{"volume up", 1, L"音量：60", QStringLiteral("音量：60"), VOLUME, VOLUME_UP},
        KindCase{"volume down", 2, L"音量：50", QStringLiteral("音量：50"), VOLUME, VOLUME_DOWN},
        KindCase{"print without a host", 4, L"", QStringLiteral("请先打开白板软件再打印"), PRINT,
                 std::nullopt},
        KindCase{"screen copy", 5, L"", QStringLiteral("截屏已完成"), CUT, std::nullopt}),
    [](const ::testing::TestParamInfo<KindCase>& row) {
        // Names such as kind_1, unique because each row has its own kind.
        return "kind_" + std::to_string(row.param.kind);
    });

TEST_F(PopupTest, OtherKindsShowNothing) {
    PopupService service;
    ASSERT_TRUE(service.Started());
    // The last value's low 32 bits are 1. A kind cut to 32 bits would show a volume-up popup, so
    // nothing showing proves the full 64-bit value is checked.
    for (const std::int64_t kind : {0LL, 3LL, 6LL, -1LL, 0x1'0000'0001LL}) {
        service.Request(kind);
    }
    // Lets any showing queued by the requests run before the check.
    QApplication::processEvents();
    EXPECT_EQ(service.Popup(), nullptr);
}

TEST_F(PopupTest, SecondRequestRefreshesTheSameWindowAndMakesItOpaqueAgain) {
    // A long end time means the window is still fading, not yet closed, when the second request
    // comes.
    PopupService service(PopupTimes{1, 40});
    ASSERT_TRUE(service.Started());
    service.SetVolumeText(L"音量：60");
    service.Request(1);
    ASSERT_TRUE(WaitUntilShown(service));
    CShowMsgDlg* const first = service.Popup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->windowOpacity() < 1.0; }, WAIT_MS));

    service.Request(5);
    EXPECT_EQ(service.Popup(), first);
    EXPECT_EQ(LabelText(*first), QStringLiteral("截屏已完成"));
    EXPECT_FALSE(first->findChild<QLabel*>(QStringLiteral("picture2"))->isVisible())
        << "a screen copy has no second picture";
    // The refresh puts the step sequence back to Opaque at once; the opacity itself follows by the
    // wait below.
    EXPECT_EQ(first->Steps().State(), PromptState::Opaque);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->windowOpacity() == 1.0; }, WAIT_MS));
    // The refresh reuses the one top-level window instead of adding one.
    EXPECT_EQ(QApplication::topLevelWidgets().count(first), 1);
}

TEST_F(PopupTest, ClosesOnTimeAndARequestShowsTheSameWindowAgain) {
    // Begin 0 and end 1 let the popup close by its own timing within the wait.
    PopupService service(PopupTimes{0, 1});
    ASSERT_TRUE(service.Started());
    service.Request(4);
    ASSERT_TRUE(WaitUntilShown(service));
    CShowMsgDlg* const first = service.Popup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->isVisible(); }, WAIT_MS));
    EXPECT_EQ(first->Steps().State(), PromptState::Closed);

    service.Request(5);
    EXPECT_TRUE(WaitUntilShown(service));
    EXPECT_EQ(service.Popup(), first);
    EXPECT_EQ(first->windowOpacity(), 1.0);
}

TEST_F(PopupTest, ClickInTheCloseSquareHidesItAtOnceAndNoStepShowsItAgain) {
    // Times far off, so no timed step interferes with the clicks.
    PopupService service(PopupTimes{30, 40});
    ASSERT_TRUE(service.Started());
    service.Request(5);
    ASSERT_TRUE(WaitUntilShown(service));
    CShowMsgDlg* const popup = service.Popup();
    // The close square includes the top-right pixel.
    const QPoint square(popup->width() - 1, 0);

    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(popup, Qt::RightButton, {}, square);
    EXPECT_TRUE(popup->isVisible()) << "only a left click in the square closes";

    QTest::mouseClick(popup, Qt::LeftButton, {}, square);
    EXPECT_FALSE(popup->isVisible());
    // Three step periods give any pending step the chance to show the popup again; it must stay
    // hidden.
    QTest::qWait(3 * static_cast<int>(TIMER_PROMPT_STEP_MS));
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(PopupTest, MissingOrUnreadablePicturesLeaveTheirPlacesEmpty) {
    PopupService service;
    ASSERT_TRUE(service.Started());
    std::ofstream(service.ProgramDir() / "images" / "notes.png") << "not a picture";
    const std::filesystem::path absolute = service.ProgramDir() / "images" / "vol.png";
    // The background points to a missing file, Vol is given as an absolute path, and VolUp points
    // to a file that is not a picture. VolDn, Prt and Cut are left out.
    service.ReplacePictures("DlgBk=\"images/missing.png\" Vol=\"" + absolute.string() +
                            "\" VolUp=\"images/notes.png\"");
    service.Request(1);
    ASSERT_TRUE(WaitUntilShown(service));
    CShowMsgDlg& popup = *service.Popup();

    const QImage seen = popup.grab().toImage();
    EXPECT_NE(seen.pixelColor(2, 2), BACKGROUND);
    EXPECT_EQ(seen.pixelColor(InsidePlace(popup, PICTURE_PLACE)), VOLUME)
        << "an absolute path is taken as it is";
    // An unreadable second picture hides its label rather than showing an empty one.
    EXPECT_FALSE(popup.findChild<QLabel*>(QStringLiteral("picture2"))->isVisible());
}

TEST_F(PopupTest, TheDeliveredDocumentPaintsTheDeliveredBackground) {
    const QImage background(
        QString::fromStdString((service_test::BinDir() / "images" / "dlgbk.png").string()));
    ASSERT_FALSE(background.isNull()) << "the build delivers images/dlgbk.png";
    PopupService service{DeliveredFiles{}};
    ASSERT_TRUE(service.Started());
    service.Request(5);
    ASSERT_TRUE(WaitUntilShown(service));
    CShowMsgDlg& popup = *service.Popup();

    // Both images in RGB32, so pixel() compares colours regardless of each file's own format or
    // alpha.
    const QImage seen = popup.grab().toImage().convertToFormat(QImage::Format_RGB32);
    SaveArtefact(seen, "delivered-kind-5.png");
    const QImage expected = background.convertToFormat(QImage::Format_RGB32);
    // Every pixel of the background that no picture or text covers.
    QRegion covered;
    for (const QWidget* child : popup.findChildren<QWidget*>()) {
        if (child->isVisible()) {
            covered += child->geometry();
        }
    }
    // Only the part of the background that falls inside the popup is compared.
    const QRect painted = QRect(QPoint(0, 0), expected.size()).intersected(popup.rect());
    int compared = 0;
    int differing = 0;
    for (int y = painted.top(); y <= painted.bottom(); ++y) {
        for (int x = painted.left(); x <= painted.right(); ++x) {
            if (!covered.contains(QPoint(x, y))) {
                ++compared;
                differing += seen.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
            }
        }
    }
    // At least half the painted area must be compared, so covering nearly everything cannot pass
    // the test with few pixels checked.
    EXPECT_GT(compared, painted.width() * painted.height() / 2);
    EXPECT_EQ(differing, 0) << "of " << compared << " background pixels";
}

}  // namespace
