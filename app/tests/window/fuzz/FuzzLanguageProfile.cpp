// "language.ini" lies beside the program and holds the operator's language
// choice; the console reads it at every start and writes the choice back
// into it. Any file must read as a choice or as "ask"; a choice written into
// it must read back, and must not cost the file's other lines.
//
// Input: the file.
#include "LanguageDlg.h"

#include "fuzz/FuzzQtSupport.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>

using fuzzsupport::check;

namespace {

QByteArray readProfile()
{
    QFile file(QStringLiteral("language.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietQtLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzzsupport::InPrivateFolder inFolder(fuzzsupport::privateFolder("vt-fuzz-language"));
    fuzzsupport::writeFile("language.ini", data, size);
    // 0..2 are the choices, 3 asks the operator.
    const int stored = LanguageDlg::ReadLanguage();
    check(stored >= 0 && stored <= 3);

    for (int choice : {0, 1, 2}) {
        LanguageDlg::WriteLanguage(choice);
        check(LanguageDlg::ReadLanguage() == choice);
    }
    // Writing the same choice again changes nothing more.
    const QByteArray once = readProfile();
    LanguageDlg::WriteLanguage(2);
    check(readProfile() == once);
    return 0;
}
