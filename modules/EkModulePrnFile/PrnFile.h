#pragma once
// The PRN-file module "prn.file": reads a PRN raster file and serves it
// through the print-stream interface with copies across and down, a crop
// rectangle and ink-reduction masks applied on the fly; writes the served
// raster as a new PRN file; counts dots and renders PNG previews.

#include "EkModule/IPrnStream.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class PrnFile : public IPrnStream {
public:
    PrnFile();
    ~PrnFile() override;

    IEkModuleInterface* Create() override;
    const char* Uid() const override;
    void Reset() override { Close(); }

    void Close() override;
    const PrnFileInfo* GetPrnInfo() override;
    tagMTPrintJobProperty GetPrnHead() override;
    bool ReadColorsLine(std::uint64_t row, std::vector<std::vector<std::uint8_t>>& lines) override;
    bool ReadLine(std::uint64_t lineNo, std::vector<std::uint8_t>& line) override;
    bool SetCopysXY(int copyX, int copyY, double paddingInchX, double paddingInchY) override;
    bool GetLineInfo(std::uint64_t row, PrnLineInfo& info) override;
    bool SetInkPercent(std::int64_t colorId, int percent) override;
    bool SetCropArea(int x, int y, int width, int height) override;
    bool EnableCropArea(bool enable) override;
    bool SaveFile(const std::string& filePath) override;
    bool GetPreviewFile(std::string& filePath) override;

    // slot 21
    virtual bool LoadFile(const std::string& filePath);
    // slot 22: the open read handle, empty when none.
    virtual std::shared_ptr<std::ifstream> FileHandle();

    struct sImp;

private:
    std::unique_ptr<sImp> m_imp;
};
