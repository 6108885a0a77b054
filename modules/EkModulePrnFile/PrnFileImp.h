#pragma once
// The stream state of PrnFile, shared by its reading (PrnFile.cpp) and its
// image (PrnFileImage.cpp) halves. Close replaces it whole.

#include "PrnFile.h"

#include "EkInkTiles.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

struct PrnFile::sImp {
    std::shared_ptr<std::ifstream> file;
    // Where the last line read left the handle: the next line in file order
    // is read without a seek, which would drop the handle's buffer and cost
    // a system call for every line. Unknown after a failed read and never
    // trusted once the handle has been given out (FileHandle).
    static constexpr std::uint64_t kUnknownOffset = ~std::uint64_t{0};
    std::uint64_t nextOffset = kUnknownOffset;
    bool handleGivenOut = false;
    std::vector<std::uint8_t> scratch; // a file line that copies are composed from
    std::vector<std::uint8_t> skipped; // bytes of a cropped line that are not served
    PrnFileInfo info;
    tagMTPrintJobProperty head{};        // the file's head, sized for the copies
    tagMTPrintJobProperty workingHead{}; // head with the crop; what is served
    std::int32_t copyX = 1;
    std::int32_t copyY = 1;
    double paddingInchX = 0;
    double paddingInchY = 0;
    std::int32_t paddingXDots = 0;
    std::int32_t paddingYDots = 0;
    std::map<std::int64_t, const EkInkTiles::Tile*> masks;
    bool cropEnabled = false;
    std::uint32_t cropX = 0;
    std::uint32_t cropY = 0;
    std::uint32_t cropWidth = 0;
    std::uint32_t cropHeight = 0;
    std::int32_t pixelsPerByte = 4;

    // The composed sizes of copies across and down.
    struct Composed {
        std::int32_t bytesPerLine = 0, width = 0, height = 0;
        std::int32_t paddingXDots = 0, paddingYDots = 0;
    };
    // Sizes `head` for the copies from the stored settings; false, with
    // nothing changed, when the head's fields cannot hold the result.
    bool ComposeCopies();
    bool ComposeCopies(std::int32_t cx, std::int32_t cy, double padX, double padY, Composed* out) const;
    // Applies the stored crop rectangle when it fits; the crop state after.
    bool ApplyCrop();
    // Fills info.colorsDots from the cache beside the file or by counting.
    bool GetImageStats(PrnFile& stream);
    // The counts read straight from the file, for a stream without masks.
    bool CountDotsInFile(const tagMTPrintJobProperty& h);
};
