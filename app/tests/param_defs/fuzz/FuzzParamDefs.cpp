// The definitions file lies beside the program where anyone may edit it.
// Any file must load or be refused without fault: a refused file leaves the
// manager as it was, a loaded one holds what the file defined with every
// byte-array value within what one board command item carries.
//
// Input: the file's content.
#include "EkParamMgr.h"
#include "EkParamMgrLoad.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// A board command frame of 1472 bytes less its 20-byte header and the item's
// 4-byte head.
constexpr int kMaxByteArrayLength = 1448;

std::string g_path;

std::set<std::string> uidsOf(EkParamMgr& mgr)
{
    std::set<std::string> uids;
    for (const auto& entry : mgr.GetBoxParams(0))
        uids.insert(entry.first);
    return uids;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    char folder[] = "/tmp/vt-fuzz-defs-XXXXXX";
    check(mkdtemp(folder) != nullptr);
    g_path = std::string(folder) + "/all_params.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static EkParamMgr mgr(0);
    {
        std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const std::set<std::string> before = uidsOf(mgr);
    const std::string pathBefore = mgr.GetParamsFilePath();
    if (!mgr.LoadParamsFile(std::string(g_path))) {
        check(uidsOf(mgr) == before);
        check(mgr.GetParamsFilePath() == pathBefore);
    } else {
        check(!mgr.GetBoxParams(0).empty());
        check(mgr.GetParamsFilePath() == g_path);
        for (const auto& entry : mgr.GetBoxParams(0)) {
            check(entry.second != nullptr && entry.second->GetUid() == entry.first);
            const QVariant value = entry.second->GetValue();
            if (value.type() == QVariant::ByteArray) {
                const int length = value.toByteArray().size();
                check(length > 0 && length <= kMaxByteArrayLength);
            }
        }
    }

    // The text helpers take the same kind of text.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    int pair[2];
    ReadJsonIntPair(text, pair);
    int quad[4];
    ReadJsonIntQuad(text, quad);
    return 0;
}
