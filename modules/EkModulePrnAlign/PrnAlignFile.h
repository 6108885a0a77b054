#pragma once
// The alignment-file module "prn.align.file": builds an alignment test
// print from an align file (".eka") and serves it as a print stream. The
// image is a list of placed rasters per colour; every line is composed
// when it is read. The stream serves the image bottom row first and every
// line mirrored, as the carriage prints it.

#include "EkModule/IPrnStream.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class EK_MODULE_LOCAL PrnAlignFile : public IPrnStream {
public:
    struct sImp;

    PrnAlignFile();
    ~PrnAlignFile() override;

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

    virtual bool SetVariables(const std::map<std::string, std::string>& vars);
    virtual bool InitAlignFile(const std::string& fileName);
    virtual std::vector<int> GetStepDirInfo();
    virtual std::vector<int> GetStepDotsInfo();
    virtual bool SetColorMap(int colorId, int mapColorId);

private:
    void BindMethods();

    std::unique_ptr<sImp> m_imp;
};
