#include "show_msg_dlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <utility>

#include "config/picture_path.h"
#include "platform/dialog_units.h"
#include "service_constants.h"
#include "x11_window_hints.h"

namespace {

constexpr int TEMPLATE_FONT_POINTS = 8;
// Far above a full-screen picture in 32 bits.
constexpr int PICTURE_ALLOCATION_LIMIT_MB = 64;
constexpr zan::DialogRect TEMPLATE_WINDOW{0, 0, 175, 59};
constexpr zan::DialogRect TEMPLATE_PICTURE{9, 20, 20, 20};
constexpr zan::DialogRect TEMPLATE_TEXT{42, 23, 96, 34};
constexpr zan::DialogRect TEMPLATE_PICTURE2{143, 23, 15, 13};

QFont TemplateFont() {
    QFont font = QApplication::font();
    font.setPointSize(TEMPLATE_FONT_POINTS);
    return font;
}

QPixmap LoadPicture(const std::filesystem::path& programDir, const std::wstring& stored) {
    const std::filesystem::path path = PicturePath(programDir, stored);
    if (path.empty()) {
        return {};
    }
    QImageReader reader(QString::fromStdString(path.string()));
    // A picture named .bmp that is really a PNG still shows.
    reader.setDecideFormatFromContent(true);
    // Decoding runs on the service's main thread: a huge or hostile file is
    // refused rather than stall it or fill the memory.
    reader.setAllocationLimit(PICTURE_ALLOCATION_LIMIT_MB);
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QLabel* MakeLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Clicks go to the popup itself: the close square may lie under a label.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

CShowMsgDlg::CShowMsgDlg(std::filesystem::path programDir)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      programDir_(std::move(programDir)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setFont(TemplateFont());

    const zan::DialogBaseUnits units = zan::BaseUnitsOf(font());
    setFixedSize(zan::DialogRectToPixels(TEMPLATE_WINDOW, units).size());
    picture_ = MakeLabel(this, "picture");
    picture_->move(zan::DialogRectToPixels(TEMPLATE_PICTURE, units).topLeft());
    text_ = MakeLabel(this, "text");
    text_->setGeometry(zan::DialogRectToPixels(TEMPLATE_TEXT, units));
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setWordWrap(true);
    picture2_ = MakeLabel(this, "picture2");
    picture2_->move(zan::DialogRectToPixels(TEMPLATE_PICTURE2, units).topLeft());

    stepTimer_.setTimerType(Qt::PreciseTimer);
    connect(&stepTimer_, &QTimer::timeout, this, [this] { OnStepTimer(); });
}

CShowMsgDlg::~CShowMsgDlg() = default;

void CShowMsgDlg::Setup(const PromptContent& content, std::int32_t timeBegin,
                        std::int32_t timeEnd) {
    m_strBkImage = content.background;
    m_strImage = content.image;
    m_strImage2 = content.image2;
    m_strText = content.text;
    steps_ = PromptSteps(timeBegin, timeEnd);
}

void CShowMsgDlg::Create() {
    LoadContent();
    Apply(steps_.Handle(PromptEvent::Refresh));
}

void CShowMsgDlg::Refresh(const std::wstring& image, const std::wstring& image2,
                          const std::wstring& text) {
    m_strImage = image;
    m_strImage2 = image2;
    m_strText = text;
    LoadContent();
    Apply(steps_.Handle(PromptEvent::Refresh));
    // A window that is showing shows the new content at once, not only at
    // the next step.
    repaint();
}

void CShowMsgDlg::LoadContent() {
    // The background is read again with every request, so a picture
    // replaced on disk shows without restarting the service.
    background_ = LoadPicture(programDir_, m_strBkImage);
    text_->setText(QString::fromStdWString(m_strText));
    ShowPicture(*picture_, m_strImage);
    ShowPicture(*picture2_, m_strImage2);
}

void CShowMsgDlg::ShowPicture(QLabel& label, const std::wstring& path) {
    const QPixmap picture = LoadPicture(programDir_, path);
    if (picture.isNull()) {
        label.clear();
        label.hide();
        return;
    }
    label.setPixmap(picture);
    label.resize(picture.size());
    label.show();
}

void CShowMsgDlg::OnStepTimer() {
    Apply(steps_.Handle(PromptEvent::Tick));
}

void CShowMsgDlg::Apply(const PromptEffect& effect) {
    if (effect.restartTimer) {
        stepTimer_.start(static_cast<int>(TIMER_PROMPT_STEP_MS));
    }
    if (effect.close) {
        stepTimer_.stop();
    }
    // Opacity first: a window shown again must not flash at its last, faded
    // opacity.
    if (effect.opacity) {
        setWindowOpacity(*effect.opacity / static_cast<double>(PROMPT_OPACITY_OPAQUE));
    }
    if (effect.place) {
        PlaceAtWorkAreaCorner();
    }
    if (effect.close) {
        hide();
    }
    SendQueuedX11Requests();
}

void CShowMsgDlg::PlaceAtWorkAreaCorner() {
    // Taken at every placement: a projector plugged in since the last popup
    // changes the work area.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + area.width() - width(), area.y() + area.height() - height());
    }
    if (!isVisible()) {
        KeepOffTaskbar(*this);
        show();
    }
    raise();
}

void CShowMsgDlg::paintEvent(QPaintEvent* /*event*/) {
    if (background_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

void CShowMsgDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        Apply(steps_.Click(width(), at.x(), at.y()));
    }
    QWidget::mouseReleaseEvent(event);
}
