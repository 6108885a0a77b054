// The state side of a print process: construction, the accessors that the
// command frames and the engine threads read, the header setters, the
// channel classes and the pattern description.
#include "EkPrintPro.h"

#include "EkParamAccess.h"
#include "EkStartupTables.h"

#include <cstring>
#include <limits>

EkPrintPro::EkPrintPro()
{
    s_jobBaseProperty = EkPrintJobBaseProperty{};
}

EkPrintPro::~EkPrintPro()
{
    // The current header must not outlive the process that holds it.
    if (s_currentJob == m_job.get())
        s_currentJob = nullptr;
    // Whatever this process held of the engine goes with it, on every path.
    std::lock_guard<std::mutex> guard(s_claimLock);
    if (s_claimHolder == this)
        s_claimHolder = nullptr;
}

std::vector<SwathThread_info>& EkPrintPro::BoardThreads()
{
    return g_boardThreads;
}

EkMTPrintJobProperty& EkPrintPro::OwnJob()
{
    if (!m_job) {
        m_job = std::make_unique<EkMTPrintJobProperty>();
        std::memset(m_job.get(), 0, sizeof(EkMTPrintJobProperty));
    }
    return *m_job;
}

void EkPrintPro::MakeCurrent()
{
    s_currentJob = m_job.get();
}

// ---- channel classes -------------------------------------------------------
// By the current header's colour count: six colours carry white on plane 4
// and gloss on 5; eight carry white on 4 and 5, gloss on 6 and a second gloss
// on 7; other counts have no such planes.

bool EkPrintPro::IsWhiteChannel(int channel)
{
    const int colors = s_currentJob ? s_currentJob->Colors : 0;
    if (colors == 6)
        return channel == 4;
    if (colors == 8)
        return channel == 4 || channel == 5;
    return false;
}

bool EkPrintPro::IsGlossChannel(int channel)
{
    const int colors = s_currentJob ? s_currentJob->Colors : 0;
    if (colors == 6)
        return channel == 5;
    if (colors == 8)
        return channel == 6;
    return false;
}

bool EkPrintPro::IsGloss2Channel(int channel)
{
    const int colors = s_currentJob ? s_currentJob->Colors : 0;
    return colors == 8 && channel == 7;
}

// ---- pattern description ---------------------------------------------------

void EkPrintPro::SetPatternKind(const int& kind)
{
    s_patternKind = kind;
}

int EkPrintPro::GetPatternKind()
{
    return s_patternKind;
}

void EkPrintPro::SetPatternStepDots(const std::vector<unsigned>& stepDots)
{
    if (&stepDots == &g_patternSteps)
        return;
    g_patternSteps = stepDots;
}

std::vector<uint32_t>& EkPrintPro::PatternStepDots()
{
    return g_patternSteps;
}

// The bits are kept 32 to a word, bit i in word i / 32 at position i % 32.
void EkPrintPro::SetPatternSwathDirections(const std::vector<bool>& directions)
{
    std::vector<uint32_t> words((directions.size() + 31) / 32, 0u);
    for (std::size_t i = 0; i < directions.size(); ++i) {
        if (directions[i])
            words[i / 32] |= 1u << (i % 32);
    }
    g_patternBits = std::move(words);
    s_patternDirectionCount = directions.size();
}

std::vector<bool> EkPrintPro::GetPatternSwathDirections()
{
    std::vector<bool> bits(s_patternDirectionCount, false);
    for (std::size_t i = 0; i < bits.size() && i / 32 < g_patternBits.size(); ++i)
        bits[i] = (g_patternBits[i / 32] >> (i % 32)) & 1u;
    return bits;
}

// ---- accessors -------------------------------------------------------------

void EkPrintPro::GetJobBaseProperty(EkPrintJobBaseProperty& out)
{
    out = s_jobBaseProperty;
}

uint16_t EkPrintPro::GetPrintStartReserved()
{
    return 0;
}

int EkPrintPro::GetPrintSpeed()
{
    return GetParamInt("print.speed");
}

uint16_t EkPrintPro::GetPrnYDPI()
{
    return s_currentJob ? static_cast<uint16_t>(s_currentJob->YDPI) : 0;
}

uint16_t EkPrintPro::GetPrnXDPI()
{
    return s_currentJob ? static_cast<uint16_t>(s_currentJob->XDPI) : 0;
}

uint16_t EkPrintPro::GetPrnWidth()
{
    return s_currentJob ? static_cast<uint16_t>(s_currentJob->Width) : 0;
}

int EkPrintPro::GetBoardNum()
{
    return s_boardCount;
}

int EkPrintPro::GetPrintConfig()
{
    return GetParamInt("print.config");
}

uint32_t EkPrintPro::GetBytesPerLine() const
{
    return m_job ? m_job->BytesPerLine : 0;
}

uint32_t EkPrintPro::GetHeight() const
{
    return m_job ? m_job->Height : 0;
}

uint32_t EkPrintPro::GetWidth() const
{
    return m_job ? m_job->Width : 0;
}

uint32_t EkPrintPro::GetXDPI() const
{
    return m_job ? m_job->XDPI : 0;
}

uint32_t EkPrintPro::GetYDPI() const
{
    return m_job ? m_job->YDPI : 0;
}

uint16_t EkPrintPro::GetColors() const
{
    return m_job ? m_job->Colors : 0;
}

EkMTPrintJobProperty* EkPrintPro::GetJobProperty() const
{
    return m_job.get();
}

// ---- header setters --------------------------------------------------------

void EkPrintPro::SetHeight(int height)
{
    if (!m_job)
        return;
    m_job->Height = static_cast<uint32_t>(height);
    if (s_currentJob)
        s_currentJob->Height = m_job->Height;
}

void EkPrintPro::SetYDPI(int ydpi)
{
    if (!m_job)
        return;
    m_job->YDPI = static_cast<uint32_t>(ydpi);
    if (s_currentJob)
        s_currentJob->YDPI = m_job->YDPI;
}

void EkPrintPro::MultiplyHeight(int n)
{
    if (!m_job)
        return;
    m_job->Height *= static_cast<uint32_t>(n);
    if (s_currentJob)
        s_currentJob->Height = m_job->Height;
}

void EkPrintPro::MultiplyPrnHeight(int n)
{
    if (s_currentJob)
        s_currentJob->Height *= static_cast<uint32_t>(n);
}

void EkPrintPro::SetJobProperty(const EkMTPrintJobProperty& job)
{
    std::memcpy(&OwnJob(), &job, sizeof(EkMTPrintJobProperty));
    MakeCurrent();
}

// ---- printed length and area -----------------------------------------------

int64_t EkPrintPro::CalcPrintedLengthDm(unsigned a, unsigned b)
{
    const uint16_t ydpi = GetPrnYDPI();
    if (ydpi == 0)
        return 0;
    return static_cast<int64_t>(static_cast<double>(a) * b / ydpi * 254 / 1000);
}

int64_t EkPrintPro::CalcPrintedAreaDm2(unsigned a, unsigned b)
{
    const uint16_t ydpi = GetPrnYDPI();
    const uint16_t xdpi = GetPrnXDPI();
    if (ydpi == 0 || xdpi == 0)
        return 0;
    const double area =
        static_cast<double>(a) * b * GetPrnWidth() / (static_cast<double>(ydpi) * xdpi) * 254 * 254 / 1000000;
    // Two 32-bit counts times a 16-bit width at 1 dpi reach past 2^63: such
    // an area is as large as the result can say.
    if (area >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(area);
}
