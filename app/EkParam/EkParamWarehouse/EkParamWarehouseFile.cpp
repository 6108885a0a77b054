/*
 * Writes the parameters of every box into one JSON document and loads such a document into
 * parameters that already exist. Saving gathers pointers under the model lock, then builds one
 * item per parameter, grouped under its box number. Loading parses the whole document first, then
 * looks up each item's uid in its box and hands type and text to TakeStored, which sets or refuses
 * the value and keeps the tally. Pointers are used after the lock is released, so no parameter may
 * be destroyed while a save or load runs.
 */
#include "EkParamWarehouseFile.h"

#include "CJsonObject.hpp"
#include "EkParamCheck.h"
#include "platform/FileSave.h"

#include <QDateTime>
#include <QtGlobal>
#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

const char* const EkParamWarehouseFile::DefaultPath = "json/params/all_params_value.json";

namespace {

// Written into the header of each document; loading compares neither string with anything.
const char* const kApp = "EkParamWarehouseFile 2.0 20240412";
const char* const kVersion = "2.0.0";
const char* const kGroupsKey = "ParamsGroups";

using BoxParams = std::vector<std::pair<int32_t, std::vector<const EkParam*>>>;

// The parameters of every box that has any, in box and uid order. The maps
// are walked under the model lock; the values are read afterwards, each
// under its own hold of it.
BoxParams CollectParams(const EkParamBoxMap& boxes)
{
    BoxParams out;
    // A std::mutex is not recursive, so values, whose reading takes this same lock, can't be read
    // inside this scope.
    std::lock_guard<std::mutex> guard(EkParam::ModelLock());
    for (const auto& box : boxes) {
        std::vector<const EkParam*> params;
        for (const auto& entry : box.second) {
            if (entry.second)
                params.push_back(entry.second.get());
        }
        // A box without parameters gets no group in the document.
        if (!params.empty())
            out.emplace_back(box.first, std::move(params));
    }
    return out;
}

// Type and text come from one ValueToString call, so they describe the same value; loading needs
// both. Title and Options are written but not read back.
neb::CJsonObject ParamToJson(const EkParam& param)
{
    int type = 0;
    const std::string text = EkParam::ValueToString(param.GetValue(), &type);
    neb::CJsonObject item;
    item.Add("Uid", param.GetUid());
    item.Add("Title", param.Title);
    item.Add("Type", static_cast<int32_t>(type));
    item.Add("StringValue", text);
    if (!param.Options.empty()) {
        neb::CJsonObject options;
        for (const EkParamOption& option : param.Options) {
            neb::CJsonObject entry;
            entry.Add("Value", option.Value);
            entry.Add("Title", option.Title);
            options.AddWithMove(entry);
        }
        item.AddWithMove("Options", options);
    }
    return item;
}

// A group key is a box number in decimal; whatever follows the number is
// ignored. False when the key does not start with a number that fits.
bool ParseBoxKey(const std::string& key, int32_t* box)
{
    // from_chars takes no leading blank or plus sign: "12abc" gives 12, "-1" gives -1, while " 5",
    // "abc" and "99999999999" fail and leave *box as it was.
    const char* first = key.data();
    const char* last = first + key.size();
    const std::from_chars_result result = std::from_chars(first, last, *box);
    return result.ec == std::errc() && result.ptr != first;
}

EkParam* FindInBox(EkParamBoxMap& boxes, int32_t box, const std::string& uid)
{
    std::lock_guard<std::mutex> guard(EkParam::ModelLock());
    // The index operator would insert a missing box, which is why this needs the lock even for a
    // lookup. The result is null for an unknown uid.
    EkParamMap& params = boxes[box];
    auto it = params.find(uid);
    return it == params.end() ? nullptr : it->second.get();
}

void EnsureBox(EkParamBoxMap& boxes, int32_t box)
{
    std::lock_guard<std::mutex> guard(EkParam::ModelLock());
    // Inserts an empty box when the number is new and leaves an existing one alone.
    boxes[box];
}

} // namespace

void EkParamWarehouseFile::LoadGroup(neb::CJsonObject& items, int32_t box, EkParamBoxMap& boxes)
{
    const int count = items.GetArraySize();
    for (int i = 0; i < count; ++i) {
        neb::CJsonObject& item = items[static_cast<uint32_t>(i)];
        std::string uid;
        // Items skipped in this loop, for a missing uid, an unknown uid or a missing type or text,
        // appear in neither part of the load tally; only what reaches TakeStored is counted.
        if (!item.Get("Uid", uid) || uid.empty())
            continue;
        EkParam* param = FindInBox(boxes, box, uid);
        if (param == nullptr) {
            qWarning("Unknown ParamUid '%s'", uid.c_str());
            continue;
        }
        std::string text;
        int32_t type = 0;
        if (!item.Get("StringValue", text) || !item.Get("Type", type))
            continue;
        TakeStored(*param, box, type, text);
    }
}

bool EkParamWarehouseFile::SaveTo(const std::string& path, const EkParamBoxMap& boxes)
{
    const std::string file = path.empty() ? std::string(DefaultPath) : path;

    neb::CJsonObject doc;
    doc.Add("App", kApp);
    doc.Add("Version", kVersion);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    doc.Add("SaveTime", now.toStdString());

    const BoxParams collected = CollectParams(boxes);
    // With no parameters at all the groups key is left out, and LoadFrom returns false for such a
    // document.
    if (!collected.empty()) {
        neb::CJsonObject groups;
        for (const auto& box : collected) {
            neb::CJsonObject items;
            for (const EkParam* param : box.second) {
                neb::CJsonObject item = ParamToJson(*param);
                items.AddWithMove(item);
            }
            // Box 3 is stored under the key "3", which ParseBoxKey turns back into 3.
            groups.AddWithMove(std::to_string(box.first), items);
        }
        doc.AddWithMove(kGroupsKey, groups);
    }

    // The old file stays whole until the new one is complete on disk: a full
    // disk, a crash or a kill mid-save leaves the last saved values, never a
    // cut file.
    if (!plat::replaceFile(file, doc.ToFormattedString())) {
        qCritical("SaveParamsValueFile failed '%s'", file.c_str());
        return false;
    }
    return true;
}

bool EkParamWarehouseFile::LoadFrom(const std::string& path, EkParamBoxMap& boxes)
{
    const std::string file = path.empty() ? std::string(DefaultPath) : path;
    // Cleared before the file is opened, so a failed load doesn't leave the previous load's counts
    // standing.
    m_lastLoad = LoadTally();

    std::ifstream in(file, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        qCritical("LoadParamsValueFile failed '%s'", file.c_str());
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    neb::CJsonObject doc;
    // Nothing has been set yet at this point: a document that doesn't parse, or has no groups,
    // leaves every parameter as it was.
    if (!doc.Parse(text)) {
        qCritical("JSON格式错误 '%s', error: %s", file.c_str(), doc.GetErrorText().c_str());
        return false;
    }

    std::string unused;
    doc.Get("App", unused);
    doc.Get("SaveTime", unused);
    doc.Get("Version", unused);
    if (!doc.KeyExist(kGroupsKey)) {
        qCritical("Json key 'ParamsGroups' not found");
        return false;
    }

    neb::CJsonObject& groups = doc[kGroupsKey];
    // The keys are copied out first, so the traversal of groups is finished before its members are
    // looked up and read.
    std::vector<std::string> keys;
    std::string key;
    groups.ResetTraversing();
    while (groups.GetKey(key))
        keys.push_back(key);

    for (const std::string& groupKey : keys) {
        int32_t box = 0;
        if (!ParseBoxKey(groupKey, &box)) {
            qWarning("Unknown ParamsGroup '%s'", groupKey.c_str());
            // A bad key costs only its own group; the others still load.
            continue;
        }
        EnsureBox(boxes, box);
        LoadGroup(groups[groupKey], box, boxes);
    }
    // True means the document was read, not that every value was taken; LastLoad tells the
    // difference.
    return true;
}
