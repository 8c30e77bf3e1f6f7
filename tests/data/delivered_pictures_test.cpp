// The pictures the delivered documents name, found as the programs find
// them: each path leads to a picture in the program folder, at the size of
// the place it fills in its dialog template.

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "config/config_document.h"
#include "platform/dialog_units.h"

namespace {

// The templates' fonts as the pictures were drawn for them, in the desktop's
// default font of a Debian system (DejaVu Sans): the popup's 8 points at
// 7 × 13, the settings dialog's 9 points at 7 × 14.
constexpr zan::DialogBaseUnits POPUP_BASE_UNITS{7, 13};
constexpr zan::DialogBaseUnits SETTINGS_BASE_UNITS{7, 14};

// The Img section must list exactly this many action entries, each a square of ACTION_ENTRY_SIDE
// pixels.
constexpr int ACTION_ENTRY_COUNT = 12;
constexpr int ACTION_ENTRY_SIDE = 20;

// name labels the parameter in test names (through the instantiation's generator) and in failure
// output (through PrintTo); file is the document to open.
struct DocumentCase {
    const char* name;
    const wchar_t* file;
    friend void PrintTo(const DocumentCase& row, std::ostream* out) { *out << row.name; }
};

class DeliveredPictures : public ::testing::TestWithParam<DocumentCase> {
protected:
    // Opens in the administrator's mode with no application-data folder, so the delivered document
    // itself is read and no copy is made. The ASSERT in SetUp ends the test before any test body
    // runs on a missing document.
    void SetUp() override {
        OpenConfigDocument(doc_, GetParam().file, L"\\ZanSoftware\\Drivers\\",
                           L"\\ZanSoftware\\Drivers\\Palmkey.xml", true, {PALMKEY_PROGRAM_DIR, {}});
        ASSERT_TRUE(doc_.document != nullptr);
    }

    // Relative paths resolve against the program folder, as in the programs.
    QImage Picture(const std::wstring& key, const std::wstring& attribute) const {
        std::optional<std::wstring> path;
        ReadConfigText(doc_, L"KwRes", key, attribute, path);
        // A missing or empty path is recorded as a failure and gives a null image, so the caller's
        // size check fails as well instead of the test reading a bogus file.
        if (!path || path->empty()) {
            ADD_FAILURE() << "no picture path at KwRes/"
                          << QString::fromStdWString(key).toStdString() << "/"
                          << QString::fromStdWString(attribute).toStdString();
            return {};
        }
        // With std::filesystem's operator/, an absolute stored path would replace the program
        // folder instead of being joined to it.
        const std::filesystem::path file = std::filesystem::path(PALMKEY_PROGRAM_DIR) / *path;
        QImage picture(QString::fromStdString(file.string()));
        EXPECT_FALSE(picture.isNull()) << file << " does not load";
        return picture;
    }

    ConfigDocument doc_;
};

// Every listed entry must load at 20 × 20 and contain no opaque black pixel.
TEST_P(DeliveredPictures, ActionEntriesAreSquaresOfTwentyWithoutTheListsMaskColour) {
    std::int32_t count = 0;
    ReadConfigNumber(doc_, L"KwRes", L"Img", L"Num", count);
    ASSERT_EQ(count, ACTION_ENTRY_COUNT);
    for (int entry = 0; entry < count; ++entry) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        // Converting to ARGB32 gives every source format a real alpha channel, so qAlpha below
        // means the same for each picture.
        const QImage picture = Picture(L"Img", L"Path" + std::to_wstring(entry))
                                   .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(picture.size(), QSize(ACTION_ENTRY_SIDE, ACTION_ENTRY_SIDE));
        // The action list treats black as transparent: a black stroke would vanish.
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                // Only fully opaque pure black is refused; transparent or near-black pixels pass.
                ASSERT_FALSE(qAlpha(pixel) == 255 && qRed(pixel) == 0 && qGreen(pixel) == 0 &&
                             qBlue(pixel) == 0)
                    << "opaque black at " << x << "," << y;
            }
        }
    }
}

// Each place is a template rectangle in dialog units. Converted with the popup's base units, its
// pixel size must equal the loaded picture's size. Vol, Prt and Cut share one place, VolUp and
// VolDn the other.
TEST_P(DeliveredPictures, PopupPicturesFillTheirPlacesInTheTemplate) {
    struct Place {
        const wchar_t* attribute;
        zan::DialogRect rect;
    };
    const zan::DialogRect picture{9, 20, 20, 20};
    const zan::DialogRect secondPicture{143, 23, 15, 13};
    for (const Place& place :
         {Place{L"DlgBk", {0, 0, 175, 59}}, Place{L"Vol", picture}, Place{L"VolUp", secondPicture},
          Place{L"VolDn", secondPicture}, Place{L"Prt", picture}, Place{L"Cut", picture}}) {
        SCOPED_TRACE(QString::fromWCharArray(place.attribute).toStdString());
        EXPECT_EQ(Picture(L"DlgShowImg", place.attribute).size(),
                  zan::DialogRectToPixels(place.rect, POPUP_BASE_UNITS).size());
    }
}

TEST_P(DeliveredPictures, SettingsPicturesSpanTheHeaderAndStayBesideTheDefaultChoice) {
    const QImage title = Picture(L"BackgroundImg", L"TitlePath");
    // The header runs from the dialog's top edge for 326 × 54 dialog units.
    const QRect header = zan::DialogRectToPixels({0, 0, 326, 54}, SETTINGS_BASE_UNITS);
    EXPECT_EQ(title.size(), header.size()) << "from the top edge down to the group frame";

    const QImage beside = Picture(L"BackgroundImg", L"DefaultPath");
    // Zero-size rectangles are converted only for their positions: the default-choice picture's
    // corner and the first key row's top.
    const QRect placed = zan::DialogRectToPixels({95, 61, 0, 0}, SETTINGS_BASE_UNITS);
    const QRect dialog = zan::DialogRectToPixels({0, 0, 326, 330}, SETTINGS_BASE_UNITS);
    const QRect firstRow = zan::DialogRectToPixels({95, 110, 0, 0}, SETTINGS_BASE_UNITS);
    // Only the right and bottom edges are checked: the picture must end inside the dialog's width
    // and above the first key row.
    EXPECT_LE(placed.x() + beside.width(), dialog.width());
    EXPECT_LE(placed.y() + beside.height(), firstRow.y()) << "clear of the first key row";
}

// Runs every test once for each delivered document; the generator names the instances "chinese"
// and "english".
INSTANTIATE_TEST_SUITE_P(BothLanguages, DeliveredPictures,
                         ::testing::Values(DocumentCase{"chinese", L"Palmkey.xml"},
                                           DocumentCase{"english", L"Palmkey.en.xml"}),
                         [](const ::testing::TestParamInfo<DocumentCase>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
