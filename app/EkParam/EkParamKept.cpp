#include "EkParamKept.h"

#include "EkParam.h"
#include "EkParamMgr.h"
#include "platform/FileSave.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <map>
#include <mutex>

namespace ekkept {

const char* const kFile = "json/console_params.json";

namespace {

// The basic page's settings that the three parameter blocks of the save do
// not carry. Left out although no board holds them either: "print.resolution",
// whose alignment values are swapped through "json/align_para.json" against
// the resolution a connect reads, and "one.button.print", which the connect
// sets on one-button machines and which, kept on for another machine, would
// start the first flatbed that reports ready after a restart without a press.
const std::vector<std::string> kKept = {
    "flatbed.mode",
    "print.config",
    "print.inkPercent.white",
    "print.inkPercent.gloss.oil",
    "print.inkPercent.gloss2.oil",
    "gloss.oil.pass.count",
    "gloss2.oil.pass.count",
    "white.color.order",
    "print.start.reset",
    "print.jump.empty",
    "print.jump.empty.x",
    "head.overlap.soft",
    "head.overlap.mode",
    "round.bottle.split",
    "format.uv.minYStep",
    "select.head.h1",
    "select.head.h2",
    "select.head.h3",
    "select.head.h4",
};

std::mutex g_storedLock;
std::map<std::string, QVariant> g_stored;

void Remember(const std::string& uid, const QVariant& value)
{
    std::lock_guard<std::mutex> hold(g_storedLock);
    g_stored[uid] = value;
}

} // namespace

const std::vector<std::string>& KeptUids()
{
    return kKept;
}

bool IsKept(const std::string& uid)
{
    return std::find(kKept.begin(), kKept.end(), uid) != kKept.end();
}

void Load(const std::string& path)
{
    QJsonObject stored;
    QFile file(QString::fromStdString(path));
    if (file.exists()) {
        QJsonParseError error{};
        QJsonDocument document;
        if (file.open(QIODevice::ReadOnly))
            document = QJsonDocument::fromJson(file.readAll(), &error);
        else
            error.error = QJsonParseError::IllegalValue;
        if (error.error != QJsonParseError::NoError || !document.isObject())
            qCritical("### kept settings: cannot read '%s' (%s), the definitions' values hold", path.c_str(),
                      qPrintable(file.isOpen() ? error.errorString() : file.errorString()));
        else
            stored = document.object();
    }
    for (const std::string& uid : kKept) {
        EkParam* param = g_paramMgr.FindParam(uid);
        if (param == nullptr)
            continue;
        const QJsonValue member = stored.value(QString::fromStdString(uid));
        const QJsonValue type = member.toObject().value(QStringLiteral("Type"));
        const QJsonValue text = member.toObject().value(QStringLiteral("StringValue"));
        if (type.isDouble() && text.isString()) {
            const QVariant value = EkParam::ValueFromString(type.toInt(), text.toString().toStdString());
            if (value.isValid())
                param->SetValueQuiet(value);
        }
        Remember(uid, param->GetValue());
    }
}

bool Save(std::string* error, const std::string& path)
{
    QJsonObject document;
    std::map<std::string, QVariant> saved;
    for (const std::string& uid : kKept) {
        EkParam* param = g_paramMgr.FindParam(uid);
        if (param == nullptr)
            continue;
        const QVariant value = param->GetValue();
        int type = 0;
        const std::string text = EkParam::ValueToString(value, &type);
        document.insert(QString::fromStdString(uid),
                        QJsonObject{{QStringLiteral("Type"), type},
                                    {QStringLiteral("StringValue"), QString::fromStdString(text)}});
        saved[uid] = value;
    }
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    if (!plat::replaceFile(path, text.constData(), static_cast<size_t>(text.size()), error))
        return false;
    for (const auto& [uid, value] : saved)
        Remember(uid, value);
    return true;
}

QVariant StoredValue(const std::string& uid)
{
    std::lock_guard<std::mutex> hold(g_storedLock);
    const auto it = g_stored.find(uid);
    if (it != g_stored.end())
        return it->second;
    EkParam* param = g_paramMgr.FindParam(uid);
    return param != nullptr ? param->GetValue() : QVariant();
}

} // namespace ekkept
