// ZanCustomBtn as a person sees it: the built program, started on its
// delivered document and pictures in a private program folder, on a private
// X server with a window manager (the xvfb_settings fixture). The framed
// window is read back from the server into settings_dialog.png beside this
// test for a person to look at, its header compared with the delivered
// title picture, then closed with its close box, which must leave the
// document as it was.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qt_sanitizer_suppressions.h"
#include "service_harness.h"
#include "zan_test_support/x11_test_client.h"

namespace {

using namespace service_test;
using namespace std::chrono_literals;

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> Owned(Reply* reply) {
    return {reply, &std::free};
}

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
    const auto reply = Owned(xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string Property(xcb_connection_t* x, xcb_window_t window, xcb_atom_t property) {
    const auto reply = Owned(xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
    if (!reply) {
        return {};
    }
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

// The program's window (its WM_CLASS names the program, and it has a name)
// and the top-level window that holds it: the window manager's frame, or
// the window itself where no window manager runs.
struct ProgramWindow {
    xcb_window_t client;
    xcb_window_t topLevel;
};

std::vector<xcb_window_t> Children(xcb_connection_t* x, xcb_window_t parent) {
    const auto tree = Owned(xcb_query_tree_reply(x, xcb_query_tree(x, parent), nullptr));
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

bool IsProgramWindow(xcb_connection_t* x, xcb_window_t window, const std::string& program) {
    return Property(x, window, XCB_ATOM_WM_CLASS).find(program) != std::string::npos &&
           !Property(x, window, XCB_ATOM_WM_NAME).empty();
}

std::optional<ProgramWindow> FindMappedWindow(xcb_connection_t* x, const std::string& program) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    for (const xcb_window_t topLevel : Children(x, root)) {
        const auto attributes = Owned(
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, topLevel), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        if (IsProgramWindow(x, topLevel, program)) {
            return ProgramWindow{topLevel, topLevel};
        }
        for (const xcb_window_t child : Children(x, topLevel)) {
            if (IsProgramWindow(x, child, program)) {
                return ProgramWindow{child, topLevel};
            }
        }
    }
    return std::nullopt;
}

QImage ReadWindow(xcb_connection_t* x, xcb_window_t window) {
    const auto geometry = Owned(xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));
    if (!geometry) {
        return {};
    }
    const auto image =
        Owned(xcb_get_image_reply(x,
                                  xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                geometry->width, geometry->height, ~0U),
                                  nullptr));
    if (!image || image->depth != 24) {
        return {};
    }
    // Depth 24 arrives as 32-bit pixels, blue first: Qt's RGB32.
    const QImage view(xcb_get_image_data(image.get()), geometry->width, geometry->height,
                      geometry->width * 4, QImage::Format_RGB32);
    return view.copy();
}

void CloseWithCloseBox(xcb_connection_t* x, xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(x, "WM_PROTOCOLS");
    event.data.data32[0] = Atom(x, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(x);
}

std::string FileContent(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class SettingsScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program folder as installed: the program, its document and
        // the delivered pictures.
        std::filesystem::copy_file(BinDir() / "ZanCustomBtn", Program());
        const auto images = BinDir() / "images";
        ASSERT_TRUE(std::filesystem::is_directory(images)) << "the build delivers " << images;
        std::filesystem::copy(images, session_.ProgramPath().parent_path() / "images",
                              std::filesystem::copy_options::recursive);
        session_.WriteDeliveredDocument(FileContent(BinDir() / "Palmkey.xml"));
        // A sanitizer build of the program reads what to leave out from
        // files named in the environment.
        const auto leaks = session_.root() / "lsan-suppressions";
        std::ofstream(leaks) << settings_test::QT_LEAK_SUPPRESSIONS;
        ::setenv("LSAN_OPTIONS", ("suppressions=" + leaks.string()).c_str(), 1);
        const auto races = session_.root() / "tsan-suppressions";
        std::ofstream(races) << settings_test::QT_RACE_SUPPRESSIONS;
        const char* tsanOptions = std::getenv("TSAN_OPTIONS");
        ::setenv("TSAN_OPTIONS",
                 ((tsanOptions != nullptr ? std::string(tsanOptions) + ":" : std::string()) +
                  "suppressions=" + races.string())
                     .c_str(),
                 1);
    }

    std::filesystem::path Program() const {
        return session_.ProgramPath().parent_path() / "ZanCustomBtn";
    }

    Session session_;
};

TEST_F(SettingsScreenshotTest, TheDialogOnTheDeliveredDocumentAndItsCloseBoxWritesNothing) {
    const std::optional<std::string> display = zan_test::XvfbDisplay();
    ASSERT_TRUE(display) << "runs on the Xvfb fixture (ZAN_XVFB_DIR)";
    ::setenv("DISPLAY", display->c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    const std::string document = FileContent(session_.DeliveredDocument());
    Process program = Process::Start({Program().string()}, false);

    const Connection x(xcb_connect(nullptr, nullptr));
    ASSERT_EQ(xcb_connection_has_error(x.get()), 0);
    std::optional<ProgramWindow> window;
    const auto deadline = Clock::now() + LONG_WAIT;
    while (!(window = FindMappedWindow(x.get(), "ZanCustomBtn")) && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(window.has_value()) << "no dialog appeared; the program said: " << program.Stderr();
    EXPECT_EQ(Property(x.get(), window->client, Atom(x.get(), "_NET_WM_NAME")), "Palmkey 按键设置");
    EXPECT_NE(window->topLevel, window->client) << "the window manager framed the dialog";

    // Painting follows mapping; the picture is final once two reads agree.
    QImage shot = ReadWindow(x.get(), window->topLevel);
    for (QImage again; Clock::now() < deadline; shot = again) {
        std::this_thread::sleep_for(200ms);
        again = ReadWindow(x.get(), window->topLevel);
        if (!shot.isNull() && again == shot) {
            break;
        }
    }
    ASSERT_FALSE(shot.isNull());
    const auto picture = std::filesystem::path(ZAN_SETTINGS_ARTEFACT_DIR) / "settings_dialog.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(picture.string())));

    // The header shows the delivered title picture at its own size.
    const QImage dialog = ReadWindow(x.get(), window->client);
    EXPECT_GT(dialog.width(), 300);
    EXPECT_GT(dialog.height(), 300);
    const QImage title(QString::fromStdString((BinDir() / "images" / "title.png").string()));
    ASSERT_FALSE(title.isNull());
    const QRect header = QRect(QPoint(0, 0), title.size()).intersected(dialog.rect());
    EXPECT_EQ(header.width(), std::min(title.width(), dialog.width()));
    EXPECT_EQ(dialog.copy(header), title.convertToFormat(QImage::Format_RGB32).copy(header))
        << "the dialog's header is not images/title.png; see " << picture;

    CloseWithCloseBox(x.get(), window->client);
    EXPECT_EQ(program.WaitExit(), 0) << program.Stderr();
    EXPECT_EQ(FileContent(session_.DeliveredDocument()), document);
}

}  // namespace
