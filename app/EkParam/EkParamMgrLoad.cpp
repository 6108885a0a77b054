#include "EkParamMgrLoad.h"

#include "CJsonObject.hpp"
#include "EkParamMgr.h"
#include "MyQTranslator.h"

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QtGlobal>
#include <memory>

const std::map<QString, int> ParamDataTypeNames = {
    {QStringLiteral("int8"), 0}, {QStringLiteral("int16"), 1}, {QStringLiteral("int32"), 2},
    {QStringLiteral("double"), 3}, {QStringLiteral("bool"), 4},
};

namespace db_param {

DataBaseMgr::DataBaseMgr() = default;

DataBaseMgr::~DataBaseMgr() = default;

DataBaseMgr& DataBaseMgr::GetInstance()
{
    static DataBaseMgr instance;
    return instance;
}

int DataBaseMgr::GetDataType(const QString& name)
{
    auto it = ParamDataTypeNames.find(name);
    return it == ParamDataTypeNames.end() ? -1 : it->second;
}

} // namespace db_param

namespace {

// JSON kinds as the wrapper reports them.
enum JsonKind { kMissing = -1, kFalse = 0, kTrue = 1, kNull = 2, kInteger = 3, kReal = 4, kString = 5, kArray = 6, kObject = 7 };

bool IsNumber(int kind)
{
    return kind == kInteger || kind == kReal;
}

const char* const kDefaultParamsFile = "json/params/all_params.json";
const char* const kParamsLangFile = "json/params/all_params_lang.json";

// Reads one parameter object. A key of the wrong JSON type counts as missing;
// nothing of a bad element is reported.
class DefinitionReader {
public:
    explicit DefinitionReader(neb::CJsonObject& element) : m_element(element) {}

    std::unique_ptr<EkParam> Read()
    {
        std::string uid;
        if (m_element.IsArray() || Kind("Uid") != kString || !m_element.Get("Uid", uid))
            return nullptr;

        std::string title;
        std::string remark;
        ReadString("Title", title);
        ReadString("Remark", remark);

        int32_t type = 0;
        if (IsNumber(Kind("Type")))
            m_element.Get("Type", type);

        auto param = std::make_unique<EkParam>(uid, title, remark, ReadValue(ValueType(type)));

        ReadJsonIntVariant(m_element, "MinValue", param->m_minValue);
        ReadJsonIntVariant(m_element, "MaxValue", param->m_maxValue);
        ReadString("TableHeaderColumnText", param->TableHeaderColumnText);
        ReadString("TableHeaderRowText", param->TableHeaderRowText);
        ReadBool("ReverseStatus", param->ReverseStatus);
        ReadBool("ReadOnly", param->ReadOnly);

        std::string dataType;
        if (ReadString("DataType", dataType)) {
            param->DataType = dataType;
            // A name outside the table has no code: the constructor's int32 stays.
            const int code = db_param::DataBaseMgr::GetInstance().GetDataType(QString::fromStdString(dataType));
            if (code >= 0)
                param->m_dataTypeCode = code;
        }

        ReadRowColumn(*param);
        ReadJsonStringList(m_element, "TableHeaderColumnTextList", param->TableHeaderColumnTextList);
        ReadJsonStringList(m_element, "TableHeaderRowTextList", param->TableHeaderRowTextList);
        ReadOptions(param->Options);
        return param;
    }

private:
    // The wrapper reports a missing key as false: missing gets a kind of its own.
    int Kind(const char* key) const { return m_element.KeyExist(key) ? m_element.GetValueType(key) : kMissing; }

    bool ReadString(const char* key, std::string& out) { return Kind(key) == kString && m_element.Get(key, out); }

    void ReadBool(const char* key, bool& out)
    {
        const int kind = Kind(key);
        if (kind == kTrue || kind == kFalse)
            out = kind == kTrue;
    }

    static int ValueType(int32_t type)
    {
        switch (type) {
        case QMetaType::Bool:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::QByteArray:
            return type;
        default:
            return QMetaType::Int;
        }
    }

    QVariant ReadValue(int valueType)
    {
        if (valueType == QMetaType::QByteArray) {
            int32_t fill = 0;
            if (IsNumber(Kind("Value")))
                m_element.Get("Value", fill);
            int32_t length = 0;
            if (IsNumber(Kind("Length")))
                m_element.Get("Length", length);
            if (length > 0)
                return QVariant(QByteArray(length, char(uint8_t(fill))));
            return QVariant();
        }
        // The compact JSON text of the member: a missing member gives "".
        const std::string text = m_element.KeyExist("Value") ? m_element["Value"].ToString() : std::string();
        return EkParam::ValueFromString(valueType, text);
    }

    // Exactly two elements: rows, then columns; an element that is no
    // number counts as 0.
    void ReadRowColumn(EkParam& param)
    {
        if (Kind("RowColumn") != kArray)
            return;
        neb::CJsonObject& pair = m_element["RowColumn"];
        if (pair.GetArraySize() != 2)
            return;
        int32_t counts[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            if (IsNumber(pair.GetValueType(i)))
                pair.Get(i, counts[i]);
        }
        param.m_rowCount = counts[0];
        param.m_columnCount = counts[1];
    }

    void ReadOptions(std::vector<EkParamOption>& out)
    {
        if (Kind("Options") != kArray)
            return;
        neb::CJsonObject& options = m_element["Options"];
        for (int i = 0; i < options.GetArraySize(); ++i) {
            if (options.GetValueType(i) != kObject)
                continue;
            neb::CJsonObject& option = options[unsigned(i)];
            EkParamOption entry;
            if (option.GetValueType("Title") != kString || !option.Get("Title", entry.Title) || entry.Title.empty()
                || !IsNumber(option.GetValueType("Value")))
                continue;
            option.Get("Value", entry.Value);
            if (option.GetValueType("Remark") == kString)
                option.Get("Remark", entry.Remark);
            out.push_back(std::move(entry));
        }
    }

    neb::CJsonObject& m_element;
};

} // namespace

void ReadJsonIntVariant(const neb::CJsonObject& object, const std::string& key, QVariant& out)
{
    if (!IsNumber(object.GetValueType(key)))
        return;
    int32_t value = 0;
    if (object.Get(key, value))
        out = QVariant(int(value));
}

void ReadJsonStringList(const neb::CJsonObject& object, const std::string& key, std::vector<std::string>& out)
{
    if (object.GetValueType(key) != kArray)
        return;
    neb::CJsonObject list;
    if (!object.Get(key, list))
        return;
    out.clear();
    for (int i = 0; i < list.GetArraySize(); ++i) {
        std::string text;
        if (list.GetValueType(i) == kString && list.Get(i, text))
            out.push_back(std::move(text));
    }
}

void ReadJsonIntArray(const QString& text, std::vector<int>& out)
{
    neb::CJsonObject array;
    if (!array.Parse(text.toStdString()) || !array.IsArray())
        return;
    out.clear();
    for (int i = 0; i < array.GetArraySize(); ++i) {
        int32_t value = 0;
        if (IsNumber(array.GetValueType(i)) && array.Get(i, value))
            out.push_back(value);
    }
}

void ReadJsonIntPair(const QString& text, int out[2])
{
    std::vector<int> values;
    ReadJsonIntArray(text, values);
    if (values.size() == 2) {
        out[0] = values[0];
        out[1] = values[1];
    } else {
        out[0] = 1;
        out[1] = 1;
    }
}

void ReadJsonIntQuad(const QString& text, int out[4])
{
    std::vector<int> values;
    ReadJsonIntArray(text, values);
    if (values.size() == 4) {
        for (int i = 0; i < 4; ++i)
            out[i] = values[size_t(i)];
    } else {
        out[0] = 0;
        out[1] = 0;
        out[2] = 1;
        out[3] = 1;
    }
}

bool EkParamMgr::LoadParamsFile(std::string&& path)
{
    if (path.empty())
        path = kDefaultParamsFile;

    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical("JSONLoadParamsFile failed '%s'", path.c_str());
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();

    neb::CJsonObject root;
    if (!root.Parse(text.toStdString())) {
        qCritical("JSON格式错误 '%s', error: %s", path.c_str(), root.GetErrorText().c_str());
        return false;
    }
    std::string app;
    std::string timestamp;
    std::string version;
    root.Get("App", app);
    root.Get("Timestamp", timestamp);
    root.Get("Version", version);

    if (!root.KeyExist("Params")) {
        qCritical("Json key 'Params' not found");
        return false;
    }
    // A "Params" that is not an array has no elements.
    neb::CJsonObject& list = root["Params"];
    std::vector<std::unique_ptr<EkParam>> params;
    if (list.IsArray()) {
        for (int i = 0; i < list.GetArraySize(); ++i) {
            if (list.GetValueType(i) != kObject)
                continue;
            std::unique_ptr<EkParam> param = DefinitionReader(list[unsigned(i)]).Read();
            if (param)
                params.push_back(std::move(param));
        }
    }
    if (params.empty())
        return false;

    InstallLoadedParams(std::move(params));
    MyQTranslator::GetInstance().LoadLangFile(kParamsLangFile);
    m_paramsFilePath = path;
    return true;
}
