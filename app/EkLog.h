#pragma once

#include <ctime>
#include <fstream>
#include <string>

// Seven level names, each nine characters wide so that the columns of the
// log line up.
extern const char* const EkLogLevelNames[7];

// A plain-text logger independent of Qt's message handling: one file per
// program start in "./EkLog/", with a banner when the process starts using it
// and another when the process ends.
class EkLog
{
public:
    static EkLog* GetInstance();

    // What the process's exit does to the instance, done now: the end banner
    // is written and the file closed. For a program that leaves without its
    // exit hooks (std::_Exit). Nothing when no instance was made; a later
    // GetInstance makes a fresh one that appends to the file.
    static void Finish();

    // Callers on several threads serialise their calls themselves.
    void Log(std::string message, int level);

    // The file name for a start at the given local time, with every number
    // unpadded: 7 March 2024 09:05:42 gives "./EkLog/20243795_42.log".
    static std::string FileNameFor(const std::tm& when);

    // One finished log line, line feed included. A level outside the name
    // table is written with the name "LOG_?????" so the message is kept.
    static std::string FormatLine(const std::tm& when, const std::string& message, int level);

    virtual ~EkLog();

    EkLog(const EkLog&) = delete;
    EkLog& operator=(const EkLog&) = delete;

private:
    EkLog();

    std::ofstream m_file;
};

// UTF-8 bytes of a wide text. A pair of UTF-16 surrogate units is joined into
// the one character it stands for; a lone surrogate or a value beyond U+10FFFF
// raises std::range_error.
std::string WideToUtf8(const std::wstring& text);
