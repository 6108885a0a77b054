// The waveform panel keeps the folder of the last waveform file in
// "C:/waveconfig.ini" and opens the next file dialog there. The file may be
// left by an older program or damaged: any file must be read without fault
// when the panel is made and when a download asks for the folder.
//
// Input: the file.
#include "PanelFuzz.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzsupport::startQt<QApplication>(argc, argv);
    // "C:" of this process is a private folder.
    ::setenv("VANTREL_DRIVES", fuzzsupport::privateFolder("vt-fuzz-wavesettings").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::writeFile(fuzzsupport::privateFolder("vt-fuzz-wavesettings") + "/c/waveconfig.ini", data, size);
    panelfuzz::ModelBoard board;
    fuzzsupport::ModalAnswer answer;
    panelfuzz::LoadedPanel panel("pulsepanel.120.x64");
    panelfuzz::publish("boardCount", QTuple(1));
    // The file dialog opens at the stored folder and is cancelled.
    panel.click("downloadButton");
    panel.click("advancedButton");
    panel.click("downloadButton");
    return 0;
}
