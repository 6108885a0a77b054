// The console reads its command tables from "json/params/serialize_net.db"
// at start-up, a database prepared outside the program that a service tool
// may replace. Any file must load or be refused without fault; a loaded
// table must keep its promises (every command is found under its own uid,
// no column of length 0 is kept); and every command it offers must encode
// and decode without a read or write past its buffers.
//
// Input: the database file.
#include "EkParam.h"
#include "EkParamSerialize/EkParamSerializeDatabase.h"

#include "fuzz/FuzzQtSupport.h"

#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using fuzzsupport::check;

namespace {

EkParamMap boxFor(const std::vector<EkParamBufferInfo>& columns)
{
    EkParamMap box;
    for (const EkParamBufferInfo& column : columns)
        if (column.Type == EkParamSerialize::ColumnParam && !box.count(column.ParamUid))
            box[column.ParamUid] = std::make_unique<EkParam>(column.ParamUid, "", "", QVariant(-1));
    return box;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietQtLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzzsupport::InPrivateFolder inFolder(fuzzsupport::privateFolder("vt-fuzz-cmdtables"));
    fuzzsupport::writeFile("json/params/serialize_net.db", data, size);
    EkParamSerializeDatabase tables;
    if (!tables.LoadConfig("json/params"))
        return 0;

    for (const auto& list : tables.Columns())
        for (const EkParamBufferInfo& column : list.second)
            check(column.Length != 0);

    for (const auto& board : tables.Commands()) {
        for (const auto& command : board.second) {
            check(command.first == command.second.cmd_uid);
            EkParamCmdInfo found;
            check(tables.FindCommand(board.first, command.first, found));
            check(found.cmd_id == command.second.cmd_id && found.cmd_index == command.second.cmd_index);

            const auto list = tables.Columns().find(command.second.cmd_id);
            const EkParamMap box = boxFor(list == tables.Columns().end() ? std::vector<EkParamBufferInfo>()
                                                                         : list->second);
            EkParamCmdInfo info;
            if (!tables.SerializeBuffer(board.first, command.first, box, info))
                continue;
            // The encoded buffer decodes, and so does every cut of it.
            const std::vector<std::uint8_t> bytes = info.bytes;
            tables.DeserializeBuffer(board.first, command.first, info, box);
            for (std::size_t cut = 0; cut < bytes.size() && cut < 64; ++cut) {
                info.bytes.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
                tables.DeserializeBuffer(board.first, command.first, info, box);
            }
        }
    }
    return 0;
}
