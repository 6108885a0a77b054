#pragma once
// Labels of the alignment patterns (colour names, head numbers, a time stamp,
// the machine name) rendered as one PRN plane: 2-bit pixels, four to a byte,
// the leftmost pixel in the two most significant bits, every inked pixel a
// large dot (3).
#include <QWidget>

#include <cstdint>
#include <string>

class EkCreatFont : public QWidget {
public:
    explicit EkCreatFont(QWidget* parent = nullptr);

    // Renders one line of UTF-8 text with the application's default font at
    // pixelSize, bold or normal, stretched to 600/360 of its height (the
    // pattern rows are finer than the columns), turned by 180 degrees when
    // asked. The bitmap is rows × rowBytes bytes made with new[]; the caller
    // frees it with delete[]. A text that gives no pixels (empty, or a pixel
    // size of 0) leaves the outputs as they were. xDpi and yDpi are not used.
    static void RenderText(std::string text, unsigned int xDpi, unsigned int yDpi, uint16_t pixelSize, bool bold,
                           char** bitmap, int* rowBytes, int* rows, bool rotate180);
};
