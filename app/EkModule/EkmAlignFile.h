#pragma once
// The main program's typed client of the alignment-file module
// ("prn.align.file"): each operation is one call of the instance's method by
// name, with fresh "core.dict" dictionaries carrying the arguments and the
// results. The module builds a calibration image from an align file and
// serves it as a PRN raster, line by line.
//
// One thread at a time per handle; no lock, no log lines: every operation
// reports by its result, and the job that drives it logs its own texts.
#include "EkModule/IEkModuleInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct EkMTPrintJobProperty;

class EkmAlignFile {
public:
    // An empty name: a fresh instance of the module; otherwise a further
    // reference to the live instance of that name. Empty when there is no
    // such instance (or no module core).
    static std::shared_ptr<EkmAlignFile> Create(const std::string& instanceName);

    std::shared_ptr<IEkModuleInterface> Interface() const;

    // The module replaces its whole variable set with these.
    bool SetVariables(const std::map<std::string, std::string>& variables);
    bool SetColorMap(int colorId, int mapColorId);
    // Builds the image from the named align file.
    bool InitAlignFile(const std::string& fileName);
    // The image's 48-byte header; fields the module does not deliver stay 0.
    bool GetPrnHead(EkMTPrintJobProperty* header);
    // One integer per pass: the swath direction, and the step in dots.
    bool GetStepDirInfo(std::vector<int>* out);
    bool GetStepDotsInfo(std::vector<int>* out);
    // One row per colour of raster line lineNo, counted from the image's
    // bottom row.
    bool ReadColorsLine(std::uint64_t lineNo, std::vector<std::vector<std::uint8_t>>* rows);
    bool SaveFile(const std::string& filePath);
    bool GetPreviewFile(std::string* filePath);

    ~EkmAlignFile();
    EkmAlignFile(const EkmAlignFile&) = delete;
    EkmAlignFile& operator=(const EkmAlignFile&) = delete;

private:
    struct Private;
    explicit EkmAlignFile(std::shared_ptr<IEkModuleInterface> instance);

    std::unique_ptr<Private> d;
};
