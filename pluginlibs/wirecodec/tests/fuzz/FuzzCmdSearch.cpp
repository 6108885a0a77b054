// "cmd-search.json" lies in the program folder for service staff to edit;
// wirecodec reads it when it is loaded, to name commands in its request log.
// Any file must load or be refused without fault, and a loaded table must
// answer every lookup: with an entry's text, or with the index-and-key name.
//
// Input: the file.
#include "wirecodec/CmdDescribe.h"

#include "fuzz/FuzzQtSupport.h"

#include <QString>

#include <cstdint>
#include <string>

using fuzzsupport::check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietQtLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzsupport::privateFolder("vt-fuzz-cmdsearch") + "/cmd-search.json";
    fuzzsupport::writeFile(path, data, size);
    wirecodec::CmdDescribeTable table;
    table.load(QString::fromStdString(path));
    if (!table.loaded()) {
        check(table.entries().empty());
        return 0;
    }
    for (const auto& entry : table.entries()) {
        const QString text = table.describe(entry.cmdIndex, entry.key);
        // The first entry of a pair names it; a later duplicate never does.
        for (const auto& first : table.entries()) {
            if (first.cmdIndex == entry.cmdIndex && first.key == entry.key) {
                check(text == first.describe);
                break;
            }
        }
    }
    return 0;
}
