// picture-sheet: draws pictures side by side on one PNG, each with its name,
// at its own size and, when small, magnified without smoothing, so that a
// reviewer sees every pixel. Transparent parts show as a checkerboard.

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <iostream>
#include <vector>

namespace {

// The sheet width is fixed, and its height follows from the layout. MAGNIFIED_SIDE is the side a
// magnified copy aims for, and MAX_FACTOR caps the zoom.
constexpr int SHEET_WIDTH = 1600;
constexpr int MARGIN = 16;
constexpr int GAP = 12;
constexpr int MAGNIFIED_SIDE = 128;
constexpr int MAX_FACTOR = 6;
constexpr int CHECKER = 8;

// One picture's label, image and zoom factor, plus the cell it needs: the label above, then the
// picture at its own size, then, when factor is above 1, the magnified copy to its right after
// GAP.
struct Entry {
    QString label;
    QImage picture;
    int factor = 1;
    QSize cell;
};

// Integer division of 128 by the longer side, clamped to 1–6. A 16×16 icon gives 8, held at 6;
// 32×20 gives 4; anything over 64 pixels gives 1 and is shown only at its own size. max(side, 1)
// keeps an empty image from dividing by zero.
int MagnificationFor(const QImage& picture) {
    const int side = std::max(picture.width(), picture.height());
    return std::clamp(MAGNIFIED_SIDE / std::max(side, 1), 1, MAX_FACTOR);
}

// Squares are counted from the area's corner, so every area starts with a light square wherever it
// lies. The clip trims the last row and column to the area, and save/restore keeps that clip from
// reaching later drawing.
void FillChecker(QPainter& painter, const QRect& area) {
    painter.save();
    painter.setClipRect(area);
    for (int y = area.top(); y <= area.bottom(); y += CHECKER) {
        for (int x = area.left(); x <= area.right(); x += CHECKER) {
            const bool light =
                (((x - area.left()) / CHECKER) + ((y - area.top()) / CHECKER)) % 2 == 0;
            painter.fillRect(x, y, CHECKER, CHECKER,
                             light ? QColor(0xff, 0xff, 0xff) : QColor(0xdd, 0xdd, 0xdd));
        }
    }
    painter.restore();
}

// The painter carries no smoothing hint, so drawing into an area factor times larger repeats each
// pixel as a block. Transparent pixels let the checkerboard underneath show through.
void DrawPicture(QPainter& painter, const QImage& picture, QPoint at, int factor) {
    const QRect area(at, picture.size() * factor);
    FillChecker(painter, area);
    painter.drawImage(area, picture);
}

int Usage() {
    std::cerr << "usage: picture-sheet OUTPUT.png LABEL=PICTURE...\n";
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    const QGuiApplication application(argc, argv);  // fonts for the labels
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 3) {
        return Usage();
    }
    const QFontMetrics metrics(QGuiApplication::font());
    std::vector<Entry> entries;
    // Arguments after the output name are LABEL=PICTURE. A split at or below 0 rejects both a
    // missing = (-1) and an empty label (0).
    for (const QString& argument : arguments.mid(2)) {
        const qsizetype split = argument.indexOf(QLatin1Char('='));
        if (split <= 0) {
            return Usage();
        }
        Entry entry;
        entry.label = argument.left(split);
        entry.picture = QImage(argument.mid(split + 1));
        if (entry.picture.isNull()) {
            std::cerr << "picture-sheet: cannot read " << qPrintable(argument.mid(split + 1))
                      << "\n";
            return 1;
        }
        entry.factor = MagnificationFor(entry.picture);
        entry.label = QStringLiteral("%1  %2×%3")
                          .arg(entry.label)
                          .arg(entry.picture.width())
                          .arg(entry.picture.height());
        // Cell for a 16×16 picture at factor 6: width 16 + 12 + 96 = 124 and height 96. The cell
        // is then widened to the label if the label is longer, and made taller by one text line
        // plus 4.
        int width = entry.picture.width();
        int height = entry.picture.height();
        if (entry.factor > 1) {
            width += GAP + entry.picture.width() * entry.factor;
            height = entry.picture.height() * entry.factor;
        }
        entry.cell = QSize(std::max(width, metrics.horizontalAdvance(entry.label)),
                           metrics.height() + 4 + height);
        entries.push_back(entry);
    }

    // Rows fill from the left; a picture that does not fit starts a new row.
    std::vector<QPoint> positions;
    int x = MARGIN;
    int y = MARGIN;
    int rowHeight = 0;
    for (const Entry& entry : entries) {
        // The x > MARGIN test keeps a row's first cell in place even when it is wider than the
        // sheet, so a wide picture never leaves an empty row before it.
        if (x > MARGIN && x + entry.cell.width() > SHEET_WIDTH - MARGIN) {
            x = MARGIN;
            y += rowHeight + 2 * GAP;
            rowHeight = 0;
        }
        positions.emplace_back(x, y);
        x += entry.cell.width() + 2 * GAP;
        rowHeight = std::max(rowHeight, entry.cell.height());
    }

    // RGB32 has no alpha, so the background fill is opaque and the checkerboard is what shows
    // behind transparent pixels.
    QImage sheet(SHEET_WIDTH, y + rowHeight + MARGIN, QImage::Format_RGB32);
    sheet.fill(QColor(0xf3, 0xf4, 0xf6));
    QPainter painter(&sheet);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const Entry& entry = entries[index];
        const QPoint at = positions[index];
        painter.setPen(QColor(0x1f, 0x29, 0x37));
        // drawText takes a baseline, so the label is lowered by the font's ascent to sit inside
        // its cell. The picture starts 4 pixels below the text line, as the cell height assumed.
        painter.drawText(at + QPoint(0, metrics.ascent()), entry.label);
        const QPoint pictureAt = at + QPoint(0, metrics.height() + 4);
        DrawPicture(painter, entry.picture, pictureAt, 1);
        if (entry.factor > 1) {
            DrawPicture(painter, entry.picture, pictureAt + QPoint(entry.picture.width() + GAP, 0),
                        entry.factor);
        }
    }
    painter.end();
    // QImage::save picks the format from the file extension. A failure here exits with 1, while
    // bad arguments exit with 2 through Usage.
    if (!sheet.save(arguments.at(1))) {
        std::cerr << "picture-sheet: cannot write " << qPrintable(arguments.at(1)) << "\n";
        return 1;
    }
    return 0;
}
