// The value stores read back what an operator imports ("all_params_value.json"
// at a path of their choosing) and what the console stored per printer in
// "db\params\align.db". Any file or database must load or be refused without
// fault; loading only ever sets parameters that exist; and whatever the file
// store loaded must survive its own save and a reload unchanged.
//
// Input: one byte choosing the store (even: the file, odd: the database),
// then the file or the database.
#include "EkParam.h"
#include "EkParamWarehouse/EkParamWarehouseFile.h"
#include "EkParamWarehouse/EkParamWarehouseSQLite.h"

#include "fuzz/FuzzQtSupport.h"

#include <QByteArray>
#include <QVariant>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

using fuzzsupport::check;

namespace {

// Parameters of every value type the definitions use, in two boxes.
EkParamBoxMap makeBoxes()
{
    EkParamBoxMap boxes;
    auto add = [&boxes](int box, const std::string& uid, const QVariant& value) {
        auto param = std::make_unique<EkParam>(uid, uid, std::string(), value);
        param->m_boxIndex = box;
        boxes[box][uid] = std::move(param);
    };
    add(0, "print.resolution", QVariant(1));
    add(0, "print.speed.mm", QVariant(12.5));
    add(0, "print.name", QVariant(QStringLiteral("name")));
    add(0, "adv.ink.orders", QVariant(QByteArray("\x01\x02\x03", 3)));
    add(0, "print.bidi", QVariant(true));
    add(0, "print.count", QVariant(qlonglong(1) << 40));
    add(-1, "box.minus.one", QVariant(7u));
    add(3, "box.three", QVariant(-2));
    return boxes;
}

std::map<std::string, std::string> texts(const EkParamBoxMap& boxes)
{
    std::map<std::string, std::string> out;
    for (const auto& box : boxes)
        for (const auto& param : box.second) {
            int type = 0;
            const std::string text = EkParam::ValueToString(param.second->GetValue(), &type);
            out[std::to_string(box.first) + "/" + param.first] = std::to_string(type) + ":" + text;
        }
    return out;
}

std::size_t paramCount(const EkParamBoxMap& boxes)
{
    std::size_t n = 0;
    for (const auto& box : boxes)
        n += box.second.size();
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietQtLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const fuzzsupport::InPrivateFolder inFolder(fuzzsupport::privateFolder("vt-fuzz-valuestore"));
    EkParamBoxMap boxes = makeBoxes();
    const std::size_t defined = paramCount(boxes);

    if (data[0] & 1) {
        fuzzsupport::writeFile("db/params/align.db", data + 1, size - 1);
        EkParamWarehouseSQLite store;
        store.LoadFrom("0", boxes);
        store.LoadFrom("-1", boxes);
        check(paramCount(boxes) == defined);
        return 0;
    }

    fuzzsupport::writeFile("all_params_value.json", data + 1, size - 1);
    EkParamWarehouseFile store;
    store.LoadFrom("all_params_value.json", boxes);
    check(paramCount(boxes) == defined);

    check(store.SaveTo("saved.json", boxes));
    EkParamBoxMap again = makeBoxes();
    check(store.LoadFrom("saved.json", again));
    check(texts(again) == texts(boxes));
    return 0;
}
