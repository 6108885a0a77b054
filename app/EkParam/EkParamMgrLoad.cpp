/*
 * Reads the parameter definitions from a JSON file and turns each usable object into a parameter.
 * LoadParamsFile parses the file, lets a DefinitionReader build the parameters one at a time, and
 * hands them over to InstallLoadedParams in one go, so a load that yields nothing leaves the
 * present set alone. The registered texts loader runs after that. The ReadJson helpers serve the
 * same conversions outside the reader and skip elements of the wrong kind without a message.
 */
#include "EkParamMgrLoad.h"

#include "EkStartupTables.h"
#include "CJsonObject.hpp"
#include "cjson/EkJsonCore.h"
#include "EkParamMgr.h"

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QtGlobal>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

// Names match exactly, including case: "int16" gives 1, while "Int16" is not found.
EK_STARTUP_ROW(ParamDataTypeNames) const std::map<QString, int> ParamDataTypeNames = {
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

// Unknown names give -1, since 0 is already the code of int8.
int DataBaseMgr::GetDataType(const QString& name)
{
    auto it = ParamDataTypeNames.find(name);
    return it == ParamDataTypeNames.end() ? -1 : it->second;
}

} // namespace db_param

namespace {

// JSON kinds as the wrapper reports them, and one of ours for a missing key.
using namespace ekjson;
constexpr int kMissing = -1;

// Both kinds count, so 2 and 2.0 are equally accepted where a number is expected.
bool IsNumber(int kind)
{
    return kind == kInt || kind == kReal;
}

// A byte-array value goes to the board as one item of a board command frame:
// at most 1472 bytes, less the frame's 20-byte header and the item's 4-byte
// head. No real definition is longer, and a damaged "Length" of up to 2^31
// must not make the console allocate gigabytes (or abort trying).
constexpr int32_t kBoardFrameBytes = 1472;
constexpr int32_t kBoardFrameHeaderBytes = 20;
constexpr int32_t kBoardItemHeadBytes = 4;
// 1472 - 20 - 4 leaves 1448 bytes, the longest array ReadValue will build.
constexpr int32_t kMaxByteArrayLength = kBoardFrameBytes - kBoardFrameHeaderBytes - kBoardItemHeadBytes;

const char* const kDefaultParamsFile = "json/params/all_params.json";
const char* const kParamsLangFile = "json/params/all_params_lang.json";

// The loader is set in one place and copied in another, so it travels with the lock that guards
// both.
struct TextsLoaderSlot {
    std::mutex lock;
    EkParamTextsLoader loader;
};

// Built on first use, so a loader can be registered before this file's own globals are set up.
TextsLoaderSlot& TextsLoader()
{
    static TextsLoaderSlot slot;
    return slot;
}

// Called without the slot's lock held: the loader is outside code.
void LoadParamTexts(const char* path)
{
    // A copy is what runs, so SetParamTextsLoader can be called meanwhile, even by the loader
    // itself, without blocking on the lock.
    EkParamTextsLoader loader;
    {
        std::lock_guard<std::mutex> guard(TextsLoader().lock);
        loader = TextsLoader().loader;
    }
    if (loader)
        loader(path);
}

// Reads one parameter object. What it cannot use is passed over and named in
// a warning, one line each, so that a damaged definitions file still loads
// what it can and an operator can see which definition lost what.
class DefinitionReader {
public:
    // Holds the element by reference, so the JSON tree must outlive the reader. The index serves
    // only the messages.
    DefinitionReader(neb::CJsonObject& element, int index) : m_element(element), m_index(index) {}

    // Only "Uid" is required. It is read first because the later warnings print it, and the type
    // is settled before the value because it decides how "Value" is read. Other members that are
    // missing or unusable cost only themselves.
    std::unique_ptr<EkParam> Read()
    {
        if (m_element.IsArray() || Kind("Uid") != kString || !m_element.Get("Uid", m_uid)) {
            WarnSkipped(m_index);
            return nullptr;
        }

        std::string title;
        std::string remark;
        ReadString("Title", title);
        ReadString("Remark", remark);

        // Stays 0 when "Type" is missing or no number, which ValueType turns into int without a
        // warning of its own.
        int32_t type = 0;
        if (Expect("Type", IsNumber(Kind("Type"))))
            m_element.Get("Type", type);

        const int valueType = ValueType(type);
        auto param = std::make_unique<EkParam>(m_uid, title, remark, ReadValue(valueType));
        // Stored apart from the value, because a byte array without a usable "Length" has an
        // invalid QVariant that no longer tells its type.
        param->m_definedType = valueType;

        // Limits are read as int whatever the value type is.
        ReadIntVariant("MinValue", param->m_minValue);
        ReadIntVariant("MaxValue", param->m_maxValue);
        ReadString("TableHeaderColumnText", param->TableHeaderColumnText);
        ReadString("TableHeaderRowText", param->TableHeaderRowText);
        ReadBool("ReverseStatus", param->ReverseStatus);
        ReadBool("ReadOnly", param->ReadOnly);

        std::string dataType;
        if (ReadString("DataType", dataType)) {
            // The text is kept even when the table has no code for it.
            param->DataType = dataType;
            // A name outside the table has no code: the constructor's int32 stays.
            const int code = db_param::DataBaseMgr::GetInstance().GetDataType(QString::fromStdString(dataType));
            if (code >= 0)
                param->m_dataTypeCode = code;
            else
                Warn("\"DataType\" '" + dataType + "' is unknown, int32 kept");
        }

        ReadRowColumn(*param);
        ReadStringList("TableHeaderColumnTextList", param->TableHeaderColumnTextList);
        ReadStringList("TableHeaderRowTextList", param->TableHeaderRowTextList);
        ReadOptions(param->Options);
        return param;
    }

    static void WarnSkipped(int index)
    {
        qWarning("### LoadParamsFile Params[%d] skipped: not an object with a string \"Uid\"", index);
    }

private:
    void Warn(const std::string& what) const
    {
        qWarning("### LoadParamsFile '%s' (Params[%d]): %s", m_uid.c_str(), m_index, what.c_str());
    }

    static std::string Quoted(const char* key) { return std::string("\"") + key + "\""; }

    // The wrapper reports a missing key as false: missing gets a kind of its own.
    int Kind(const char* key) const { return m_element.KeyExist(key) ? m_element.GetValueType(key) : kMissing; }

    // True when the key is there and of the right kind. A key of another kind
    // counts as missing and is named.
    bool Expect(const char* key, bool rightKind, const char* consequence = "")
    {
        // Tested first because a missing key also fails the kind test. Without this, each optional
        // member left out would be warned about.
        if (Kind(key) == kMissing)
            return false;
        if (!rightKind)
            Warn(Quoted(key) + " ignored: wrong JSON type" + consequence);
        return rightKind;
    }

    // On false, out is unchanged, so the caller's default remains.
    bool ReadString(const char* key, std::string& out)
    {
        return Expect(key, Kind(key) == kString) && m_element.Get(key, out);
    }

    void ReadBool(const char* key, bool& out)
    {
        const int kind = Kind(key);
        if (Expect(key, kind == kTrue || kind == kFalse))
            out = kind == kTrue;
    }

    void ReadIntVariant(const char* key, QVariant& out)
    {
        if (Expect(key, IsNumber(Kind(key))))
            ReadJsonIntVariant(m_element, key, out);
    }

    // Type 0 is what a missing "Type" looks like and silently means int. Other numbers are warned
    // about: 10, Qt's QString, becomes int.
    int ValueType(int32_t type) const
    {
        switch (type) {
        case QMetaType::Bool:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::QByteArray:
            return type;
        case 0:
        case QMetaType::Int:
            return QMetaType::Int;
        default:
            Warn("\"Type\" " + std::to_string(type) + " is not a value type, int used");
            return QMetaType::Int;
        }
    }

    // For byte arrays "Value" is the fill byte and "Length" the size; for the other types the
    // member's JSON text is converted.
    QVariant ReadValue(int valueType)
    {
        if (valueType == QMetaType::QByteArray) {
            int32_t fill = 0;
            if (Expect("Value", IsNumber(Kind("Value")), ", 0 used"))
                m_element.Get("Value", fill);
            int32_t length = 0;
            // Asked separately because Expect says nothing about a missing key, and a byte array
            // cannot be built without its length.
            if (Kind("Length") == kMissing)
                Warn("\"Length\" missing, value left invalid");
            else if (Expect("Length", IsNumber(Kind("Length")), ", value left invalid")) {
                m_element.Get("Length", length);
                if (length <= 0) {
                    Warn("\"Length\" " + std::to_string(length) + " is not positive, value left invalid");
                } else if (length > kMaxByteArrayLength) {
                    Warn("\"Length\" " + std::to_string(length) + " is more than a board command carries ("
                         + std::to_string(kMaxByteArrayLength) + "), value left invalid");
                    // Resetting the length makes the test below fail, so nothing is allocated for
                    // an oversized array.
                    length = 0;
                }
            }
            // The fill is cut to its low eight bits: 255 with length 4 gives four bytes of 0xFF,
            // and 256 fills with 0.
            if (length > 0)
                return QVariant(QByteArray(length, char(uint8_t(fill))));
            return QVariant();
        }
        // Numbers, and for a bool also true and false, are the only members
        // whose text converts to what they say; anything else reads as 0.
        const int kind = Kind("Value");
        // Called only for its warning; the result is not used and the text is converted below in
        // either case.
        Expect("Value", IsNumber(kind) || (valueType == QMetaType::Bool && (kind == kTrue || kind == kFalse)),
               valueType == QMetaType::Bool ? ", false used" : ", 0 used");
        // The compact JSON text of the member: a missing member gives "".
        const std::string text = kind != kMissing ? m_element["Value"].ToString() : std::string();
        return EkParam::ValueFromString(valueType, text);
    }

    // Exactly two elements: rows, then columns; an element that is no
    // number counts as 0.
    void ReadRowColumn(EkParam& param)
    {
        if (!Expect("RowColumn", Kind("RowColumn") == kArray))
            return;
        neb::CJsonObject& pair = m_element["RowColumn"];
        // With any other number of elements the parameter keeps both of its counts.
        if (pair.GetArraySize() != 2) {
            Warn("\"RowColumn\" ignored: " + std::to_string(pair.GetArraySize()) + " elements, not 2");
            return;
        }
        // Both counts start at 0 and are stored together: ["a", 3] gives 0 rows and 3 columns,
        // plus a warning for element 0.
        int32_t counts[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            if (IsNumber(pair.GetValueType(i)))
                pair.Get(i, counts[i]);
            else
                Warn("\"RowColumn\"[" + std::to_string(i) + "] is not a number, 0 used");
        }
        param.m_rowCount = counts[0];
        param.m_columnCount = counts[1];
    }

    void ReadStringList(const char* key, std::vector<std::string>& out)
    {
        if (!Expect(key, Kind(key) == kArray))
            return;
        // Skipped elements leave no gap, so later texts move up: ["A", 5, "C"] becomes "A" and
        // "C", with "C" at index 1. The loop below only names what was skipped.
        ReadJsonStringList(m_element, key, out);
        neb::CJsonObject& list = m_element[key];
        for (int i = 0; i < list.GetArraySize(); ++i) {
            if (list.GetValueType(i) != kString)
                Warn(Quoted(key) + "[" + std::to_string(i) + "] skipped: not a string");
        }
    }

    // A bad option is dropped alone and the rest keep their order, so an index in the result can
    // be lower than the one in the file.
    void ReadOptions(std::vector<EkParamOption>& out)
    {
        if (!Expect("Options", Kind("Options") == kArray))
            return;
        neb::CJsonObject& options = m_element["Options"];
        for (int i = 0; i < options.GetArraySize(); ++i) {
            const std::string name = "\"Options\"[" + std::to_string(i) + "]";
            if (options.GetValueType(i) != kObject) {
                Warn(name + " dropped: not an object");
                continue;
            }
            neb::CJsonObject& option = options[unsigned(i)];
            EkParamOption entry;
            // Title and value are both needed for an entry. A "Remark" of the wrong kind costs
            // only the remark.
            if (option.GetValueType("Title") != kString || !option.Get("Title", entry.Title) || entry.Title.empty()
                || !IsNumber(option.GetValueType("Value"))) {
                Warn(name + " dropped: needs a non-empty \"Title\" and a numeric \"Value\"");
                continue;
            }
            option.Get("Value", entry.Value);
            if (option.GetValueType("Remark") == kString)
                option.Get("Remark", entry.Remark);
            else if (option.KeyExist("Remark"))
                Warn(name + " \"Remark\" ignored: wrong JSON type");
            out.push_back(std::move(entry));
        }
    }

    neb::CJsonObject& m_element;
    const int m_index;
    std::string m_uid;
};

} // namespace

// Must be called before LoadParamsFile for that load to bring in texts. An empty loader switches
// the step off.
void SetParamTextsLoader(EkParamTextsLoader loader)
{
    std::lock_guard<std::mutex> guard(TextsLoader().lock);
    TextsLoader().loader = std::move(loader);
}

// Leaves out as it was when the key does not hold a number, so a default set by the caller
// survives.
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
    // Cleared only once the array is in hand: a key of another kind keeps the old contents, while
    // an empty array empties them.
    out.clear();
    for (int i = 0; i < list.GetArraySize(); ++i) {
        std::string text;
        if (list.GetValueType(i) == kString && list.Get(i, text))
            out.push_back(std::move(text));
    }
}

// Text that does not parse as an array leaves out unchanged. Otherwise non-numbers are passed
// over, so [1, "x", 3] gives 1 and 3.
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
    // The count is taken after non-numbers were dropped. [2, 3] gives 2 and 3; [2] and [2, 3, 4]
    // both give 1 and 1, as does unreadable text, because values starts out empty.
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
    // Needs exactly four numbers; otherwise the result is 0, 0, 1, 1, never a partly filled quad.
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

// The manager is not changed until at least one parameter has been read, so each return of false
// leaves the boxes and the recorded path as they were. An empty path is overwritten with the
// default in the caller's own string.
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
    if (!list.IsArray())
        qWarning("### LoadParamsFile '%s': \"Params\" is not an array, no parameter read", path.c_str());
    std::vector<std::unique_ptr<EkParam>> params;
    // Serves only the duplicate warning. Both definitions are passed on, and the later one wins
    // when InstallLoadedParams stores them by uid.
    std::set<std::string> seen;
    for (int i = 0; list.IsArray() && i < list.GetArraySize(); ++i) {
        // The index in the messages is the zero-based position in the file and counts skipped
        // elements too.
        if (list.GetValueType(i) != kObject) {
            DefinitionReader::WarnSkipped(i);
            continue;
        }
        std::unique_ptr<EkParam> param = DefinitionReader(list[unsigned(i)], i).Read();
        if (!param)
            continue;
        if (!seen.insert(param->GetUid()).second)
            qWarning("### LoadParamsFile '%s' (Params[%d]) replaces an earlier definition", param->GetUid().c_str(), i);
        params.push_back(std::move(param));
    }
    // Installing an empty list would wipe the boxes, so it counts as a failed load.
    if (params.empty())
        return false;

    // Installed before the texts are loaded, so a loader that looks parameters up finds the new
    // ones. The result stays true whatever the loader does.
    InstallLoadedParams(std::move(params));
    LoadParamTexts(kParamsLangFile);
    m_paramsFilePath = path;
    return true;
}
