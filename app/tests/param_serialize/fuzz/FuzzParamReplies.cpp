// Board replies are decoded into parameters by the column lists of the
// command tables. Any reply must decode or be refused without a read past
// its bytes; a reply that decodes under the shipped tables must encode back
// (through the same list) to bytes that decode to the same values. Tables
// are files too: any table text must load without fault, and replies under
// it must decode or be refused the same way.
//
// Input: byte 0 picks the column list (in id order); with its top bit clear
// the shipped tables are used and the rest is the reply; with it set the
// rest is a table file, a NUL, and the reply.
#include "EkParamMgr.h"
#include "EkParamSerialize/EkParamSerialize.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

std::string g_folder;
// The shipped definitions: the value types the decoder writes into.
EkParamMgr* g_definitions = nullptr;
EkParamSerialize* g_shipped = nullptr;

// A fresh box holding a parameter for every parameter column of the list,
// of the type its definition gives (int for a uid without one).
EkParamMap boxFor(const std::vector<EkParamBufferInfo>& columns)
{
    EkParamMap box;
    for (const EkParamBufferInfo& column : columns) {
        if (column.Type != EkParamSerialize::ColumnParam || box.count(column.ParamUid))
            continue;
        const EkParam* definition = g_definitions->FindParam(column.ParamUid);
        const QVariant value = definition ? definition->GetValue() : QVariant(0);
        box[column.ParamUid] = std::make_unique<EkParam>(column.ParamUid, "", "", value);
    }
    return box;
}

void roundTrip(EkParamSerialize& tables, uint16_t id, const std::vector<EkParamBufferInfo>& columns,
               const EkParamMap& decoded)
{
    std::vector<uint8_t> encoded;
    check(tables.SerializeBuffer(id, decoded, encoded));
    EkParamMap again = boxFor(columns);
    check(tables.DeserializeBuffer(id, encoded, again));
    for (const auto& entry : decoded)
        check(again.at(entry.first)->GetValue() == entry.second->GetValue());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    char folder[] = "/tmp/vt-fuzz-tables-XXXXXX";
    check(mkdtemp(folder) != nullptr);
    g_folder = folder;
    g_definitions = new EkParamMgr(0);
    check(g_definitions->LoadParamsFile(VANTREL_PARAMS_FOLDER "/all_params.json"));
    g_shipped = new EkParamSerialize();
    check(g_shipped->LoadConfig(VANTREL_PARAMS_FOLDER));
    check(!g_shipped->Columns().empty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool ownTables = (data[0] & 0x80) != 0;
    const std::uint8_t* reply = data + 1;
    std::size_t replySize = size - 1;
    EkParamSerialize loaded;
    EkParamSerialize* tables = g_shipped;
    if (ownTables) {
        const void* nul = std::memchr(data + 1, 0, size - 1);
        const std::size_t textSize = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - (data + 1)) : size - 1;
        {
            std::ofstream out(g_folder + "/serialize_net.json", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(textSize));
        }
        loaded.LoadConfig(std::string(g_folder));
        tables = &loaded;
        reply = nul ? static_cast<const std::uint8_t*>(nul) + 1 : data + size;
        replySize = std::size_t(data + size - reply);
    }
    if (tables->Columns().empty())
        return 0;
    auto list = tables->Columns().begin();
    std::advance(list, (data[0] & 0x7F) % tables->Columns().size());

    // An exact copy: a read past the reply is a read past memory.
    const std::vector<uint8_t> bytes(reply, reply + replySize);
    EkParamMap box = boxFor(list->second);
    if (tables->DeserializeBuffer(list->first, bytes, box) && !ownTables)
        roundTrip(*tables, list->first, list->second, box);
    return 0;
}
