/*
 * Turns one line of text into a 2-bit bitmap that a pattern generator can copy into a plane. The
 * text is drawn on a transparent canvas, stretched in height, turned if asked and then packed row
 * by row without shades, so a pixel ends as 0 or 3. No state is kept between calls, and the
 * finished buffer passes to the caller.
 */
#include "EkCreatFont.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstring>

EkCreatFont::EkCreatFont(QWidget* parent) : QWidget(parent) {}

void EkCreatFont::RenderText(std::string text, unsigned int /*xDpi*/, unsigned int /*yDpi*/, uint16_t pixelSize,
                             bool bold, char** bitmap, int* rowBytes, int* rows, bool rotate180)
{
    if (text.empty() || pixelSize == 0 || bitmap == nullptr || rowBytes == nullptr || rows == nullptr)
        return;

    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    const QString line = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    const QRect bounds = QFontMetrics(font).boundingRect(line);
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return;

    QImage canvas(bounds.size(), QImage::Format_ARGB32);
    // The packing below tells ink from paper by alpha alone, so the ground must start fully
    // transparent.
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.setFont(font);
        painter.setPen(QColor(0, 0, 0, 255));
        painter.drawText(canvas.rect(), Qt::AlignCenter, line);
    }

    const unsigned int height = static_cast<unsigned int>(canvas.height());
    // Multiplies before dividing, as 600u / 360u alone would be 1: a height of 18 becomes 30, one
    // of 20 becomes 33.
    QImage image = canvas.scaled(canvas.width(), static_cast<int>(height * 600u / 360u), Qt::IgnoreAspectRatio,
                                 Qt::FastTransformation);
    if (rotate180)
        image = image.mirrored(true, true);

    const int width = image.width();
    // Rounds up to whole bytes: a width of 10 takes 3 bytes.
    const int bytes = width / 4 + (width % 4 != 0 ? 1 : 0);
    const int count = image.height();
    char* out = new char[static_cast<size_t>(bytes) * static_cast<size_t>(count)];
    std::memset(out, 0, static_cast<size_t>(bytes) * static_cast<size_t>(count));
    for (int y = 0; y < count; ++y) {
        const QRgb* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* row = reinterpret_cast<unsigned char*>(out + static_cast<size_t>(y) * static_cast<size_t>(bytes));
        for (int x = 0; x < width; ++x) {
            // Faint edge pixels count as ink too. Pixel 5 lies in byte 1 at shift 4, so it sets
            // 0x30.
            if (qAlpha(pixels[x]) > 0)
                row[x / 4] = static_cast<unsigned char>(row[x / 4] | (3u << (6 - 2 * (x % 4))));
        }
    }
    *bitmap = out;
    *rowBytes = bytes;
    *rows = count;
}
