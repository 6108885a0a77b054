#include "EkBandweave.h"

#include "EkStartupTables.h"
#include "platform/Library.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QString>

#include <mutex>
#include <string>

namespace {

const char* const kDefaultFile = "bin\\Bandweave.120.x64.dll";

// All fourteen names are resolved; a library without one of them is not the
// one this program was made for, even where the print engine never calls it.
enum Entry { Start, InputLine, Swath, EndInput, Close, CompileTime, EntryCount = 14 };
const char* const kEntries[EntryCount] = {
    "Bandweave_Start", "Bandweave_TryGetAInputLineBuffer", "Bandweave_TryGetASwath",
    "Bandweave_EndInputLine", "Bandweave_Close", "Bandweave_GetCompileTime",
    "Bandweave_RefreshXChanAlign", "Bandweave_StartByDatabase", "Bandweave_Start_2",
    "Bandweave_StartByDatabase_2", "Bandweave_CalcTotalPass", "Bandweave_RestartInput",
    "Bandweave_TryGetASwath_2", "Bandweave_TryGetASwath_3",
};

// The module handle and the entry points. Written only by
// LoadBandweaveLibrary (under the once guard in the program) and read
// afterwards without a lock: the polling calls come from threads started
// after Bandweave_Start returned.
struct BandweaveBinding {
    plat::Library library;
    Bandweave_Start_t start = nullptr;
    Bandweave_TryGetAInputLineBuffer_t inputLine = nullptr;
    Bandweave_TryGetASwath_t swath = nullptr;
    Bandweave_EndInputLine_t endInput = nullptr;
    Bandweave_Close_t close = nullptr;
    Bandweave_GetCompileTime_t compileTime = nullptr;
    std::once_flag once;

    void clearEntries()
    {
        start = nullptr;
        inputLine = nullptr;
        swath = nullptr;
        endInput = nullptr;
        close = nullptr;
        compileTime = nullptr;
    }
};

// Released after every other start-up object, so no print task or board
// thread of the tables can still be inside the library when it goes.
EK_STARTUP_ROW(BandweaveLibrary) BandweaveBinding s_bw;

void ensureBound()
{
    std::call_once(s_bw.once, [] { LoadBandweaveLibrary(nullptr); });
}

} // namespace

bool LoadBandweaveLibrary(const char* path)
{
    const std::string file = (path == nullptr || *path == 0) ? std::string(kDefaultFile) : std::string(path);
    s_bw.clearEntries();
    if (s_bw.library.load(file)) {
        // The first missing name stops the search, so the loader's text
        // names it.
        void* found[EntryCount] = {};
        int n = 0;
        while (n < EntryCount && (found[n] = s_bw.library.symbol(kEntries[n])) != nullptr)
            ++n;
        if (n == EntryCount) {
            s_bw.start = reinterpret_cast<Bandweave_Start_t>(found[Start]);
            s_bw.inputLine = reinterpret_cast<Bandweave_TryGetAInputLineBuffer_t>(found[InputLine]);
            s_bw.swath = reinterpret_cast<Bandweave_TryGetASwath_t>(found[Swath]);
            s_bw.endInput = reinterpret_cast<Bandweave_EndInputLine_t>(found[EndInput]);
            s_bw.close = reinterpret_cast<Bandweave_Close_t>(found[Close]);
            s_bw.compileTime = reinterpret_cast<Bandweave_GetCompileTime_t>(found[CompileTime]);
            return true;
        }
    }
    // The loader's text says which file or which name was missing.
    const std::string text = s_bw.library.errorText();
    s_bw.clearEntries();
    s_bw.library.unload();
    // The console's words first, then the loader's own (which file or which
    // name was missing).
    plat::showMessageBox(QCoreApplication::translate("EkBandweave", "错误").toStdString(),
                         QCoreApplication::translate("EkBandweave", "无法加载打印格式库：\n%1")
                             .arg(QString::fromStdString(text))
                             .toStdString(),
                         plat::MessageIcon::Warning);
    return false;
}

void InitBandweaveLibrary(const char* path)
{
    std::call_once(s_bw.once, [path] { LoadBandweaveLibrary(path); });
}

bool IsBandweaveLibraryBound()
{
    return s_bw.compileTime != nullptr;
}

bool Bandweave_Start(BandweaveInputParams* record, int64_t* out)
{
    ensureBound();
    if (s_bw.start == nullptr || record == nullptr)
        return false;
    // The library may write its out value; callers that pass none get a
    // place for it all the same.
    int64_t ignored = 0;
    return s_bw.start(record, out != nullptr ? out : &ignored);
}

bool Bandweave_TryGetAInputLineBuffer(int64_t* a, uint8_t** buffer)
{
    if (buffer != nullptr)
        *buffer = nullptr;
    if (s_bw.inputLine == nullptr || buffer == nullptr)
        return false;
    int64_t ignored = 0;
    return s_bw.inputLine(a != nullptr ? a : &ignored, buffer);
}

bool Bandweave_TryGetASwath(int64_t boardOrder, E_PassEndCode* endCode, uint8_t** data, int64_t* size, int32_t* dir,
                            int64_t* start, int64_t* stop, int64_t* stepDots, int64_t* nextStart, int64_t* nextStop,
                            int64_t* x)
{
    int32_t code = E_PassEndCodeJobEnd;
    bool result = false;
    if (s_bw.swath != nullptr) {
        // Every output gets a place, so a caller that skips one cannot make
        // the library write through a null pointer.
        uint8_t* d = nullptr;
        int64_t sz = 0, st = 0, sp = 0, step = 0, ns = 0, np = 0, xx = 0;
        int32_t dr = 0;
        result = s_bw.swath(boardOrder, &code, &d, &sz, &dr, &st, &sp, &step, &ns, &np, &xx);
        if (data != nullptr) *data = d;
        if (size != nullptr) *size = sz;
        if (dir != nullptr) *dir = dr;
        if (start != nullptr) *start = st;
        if (stop != nullptr) *stop = sp;
        if (stepDots != nullptr) *stepDots = step;
        if (nextStart != nullptr) *nextStart = ns;
        if (nextStop != nullptr) *nextStop = np;
        if (x != nullptr) *x = xx;
    }
    if (endCode != nullptr)
        *endCode = static_cast<E_PassEndCode>(code);
    return result;
}

void Bandweave_EndInputLine()
{
    ensureBound();
    if (s_bw.endInput != nullptr)
        s_bw.endInput();
}

void Bandweave_Close()
{
    ensureBound();
    if (s_bw.close != nullptr)
        s_bw.close();
}

const char* Bandweave_GetCompileTime()
{
    ensureBound();
    const char* text = s_bw.compileTime != nullptr ? s_bw.compileTime() : nullptr;
    return text != nullptr ? text : "";
}
