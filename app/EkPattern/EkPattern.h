#pragma once
// Prints an alignment or nozzle-check pattern by its number: finds the
// pattern file the current print configuration assigns to the number,
// chooses a generator by the kind and version of that file and lets it
// rasterise and print the pattern. Returns when the print has ended.
//
// Called on the GUI thread, the generator runs on a thread of its own while
// the GUI thread's event loop goes on, as under a modal box: the console
// stays responsive and the operator's Stop ends the print, also when a board
// has gone quiet. Elsewhere it runs on the caller's thread.
#include "EkPatternImp.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

class EkPattern {
public:
    EkPattern();
    ~EkPattern();

    // False when no pattern file exists for the number, or at once when a
    // pattern print is still running (the abort flag is then left alone);
    // otherwise what the chosen generator answers. Fill m_colorMap and
    // m_variables first. A caller on the GUI thread must hold nothing across
    // the call: timers, the heartbeat and the operator's buttons run meanwhile.
    bool DirawPattern(unsigned int patternNum, unsigned char flatbed);

    // True while a pattern print runs (from its start to its end).
    static bool IsPatternRunning();

    // Pattern colour id → the colour id the alignment-file module uses in
    // its place; align files of version "1.2.0" and later only.
    std::map<int, int> m_colorMap;
    // Named values the caller gives the pattern; align files of version
    // "1.2.0" and later only.
    std::map<std::string, std::string> m_variables;

    // What the generator of align files of version "1.2.0" and later is made
    // with: the resolutions, the caller's colour map and the variables.
    struct AlignFileSetup {
        int xDpi = 0;
        int yDpi = 300;
        std::map<int, int> colorMap;
        std::map<std::string, std::string> variables;
    };
    using AlignFileGeneratorFactory = std::function<std::shared_ptr<EkPatternImp>(const AlignFileSetup&)>;
    // The generator of those align files: EkPatternImpV4 (the alignment-file
    // module) unless another is put in its place. Without one such files are
    // refused.
    static void SetAlignFileGeneratorFactory(AlignFileGeneratorFactory factory);

    // True when an align file of this version is older than "1.2.0"
    // (compared byte by byte, a prefix being the smaller).
    static bool IsOlderAlignVersion(const std::string& version);

    // The align file that takes precedence over a pattern file: beside it,
    // with the same name up to its last extension, ending ".eka".
    static std::string AlignFileName(const std::string& patternPath);

private:
    // The generator for the number and the file it prints; null when there
    // is none (logged).
    std::shared_ptr<EkPatternImp> ChooseGenerator(unsigned int patternNum, QString& file);
};
