/*
 * Turns parameter values into the little-endian byte buffers exchanged with the boards, and back,
 * following column lists read from a JSON file. LoadConfig fills m_columns with one ordered list
 * per buffer id, and FindCommand leads from a board and command uid to such an id through
 * m_commands. Writing appends column by column and reading moves an offset through the reply, so
 * both depend on the same column order. A packed column shares the last byte of the column before
 * it. The columns have to be loaded before a buffer is converted, since an id without a list
 * fails.
 */
#include "EkParamSerialize.h"

#include "CJsonObject.hpp"
#include "EkParamCheck.h"
#include "platform/ByteOrder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <cmath>
#include <limits>

namespace {

// Widths handled as one integer of up to 64 bits. Other lengths can travel just as runs of bytes:
// byte arrays, constants and reserved space.
bool IsFieldWidth(uint8_t length)
{
    return length == 1 || length == 2 || length == 4 || length == 8;
}

// Bits 3 gives 7. A 0 means no limit and gives the full mask; 64 and above take the same way
// because shifting a 64-bit value that far is undefined.
uint64_t ColumnMask(uint8_t bits)
{
    if (bits == 0 || bits >= 64)
        return ~uint64_t(0);
    return (uint64_t(1) << bits) - 1;
}

// Ten times the value, toward zero. Values beyond the 64-bit range saturate
// and NaN gives 0, so a wild setting cannot make the conversion undefined.
uint64_t TenthsOf(double value)
{
    // 2.57 becomes 25 and -1.25 becomes -12, which is returned in two's complement.
    const double tenths = std::trunc(value * 10.0);
    if (std::isnan(tenths))
        return 0;
    // The bound is 2 to the power 63, which a double holds exactly while the largest int64_t it
    // does not. Hence >= here, but < for the lower bound, where the limit itself still fits.
    if (tenths >= 9223372036854775808.0)
        return uint64_t(std::numeric_limits<int64_t>::max());
    if (tenths < -9223372036854775808.0)
        return uint64_t(std::numeric_limits<int64_t>::min());
    return uint64_t(int64_t(tenths));
}

// The kind a parameter's value travels as: its definition's. An editor
// leaves its widget's type in memory (a double spin box a double, a line
// edit its text), and a board reads the field by what the setting is: a
// decimal in tenths, a whole number as it is. A parameter without a
// definition, and a byte array, go by what they hold.
int WireKind(const EkParam* param, const QVariant& held)
{
    const int kind = int(held.type());
    if (param == nullptr || kind == QMetaType::QByteArray)
        return kind;
    // These four defined kinds win over the held one: the text "12" under an Int definition
    // travels as 12, and a held whole number 5 under a Double definition travels as 50.
    switch (param->m_definedType) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return param->m_definedType;
    default:
        return kind;
    }
}

// A whole number as the board takes it: text as an unsigned decimal (0
// when it is none), a decimal to the nearest whole, the rest as they are.
uint64_t WholeOf(const QVariant& value)
{
    switch (int(value.type())) {
    case QMetaType::QString: {
        bool ok = false;
        // Text such as "-5" or "4294967296" does not fit an unsigned 32-bit number and so gives 0
        // as well.
        const uint number = value.toString().toUInt(&ok, 10);
        return ok ? number : 0;
    }
    case QMetaType::Double: {
        // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        const double rounded = std::round(value.toDouble());
        if (std::isnan(rounded))
            return 0;
        if (rounded >= 9223372036854775808.0)
            return uint64_t(std::numeric_limits<int64_t>::max());
        if (rounded < -9223372036854775808.0)
            return uint64_t(std::numeric_limits<int64_t>::min());
        return uint64_t(int64_t(rounded));
    }
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return uint64_t(value.toULongLong());
    default:
        return uint64_t(value.toLongLong());
    }
}

// A key that cannot be read gives 0. In LoadConfig a missing Length thus drops the column, missing
// Bits mean the full width and a missing Shift means an unpacked column.
int32_t ReadInt(const neb::CJsonObject& object, const char* key)
{
    int32_t value = 0;
    if (!object.Get(key, value))
        return 0;
    return value;
}

} // namespace

EkParamSerialize::EkParamSerialize() = default;

EkParamSerialize::~EkParamSerialize() = default;

std::string EkParamSerialize::GetConfigName()
{
    return "serialize_net.json";
}

bool EkParamSerialize::LoadConfig(const std::string&& folder)
{
    const QString path = QDir(QString::fromStdString(folder)).absoluteFilePath(QString::fromStdString(GetConfigName()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCritical("LoadParamsConfig failed '%s'", path.toUtf8().constData());
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();

    neb::CJsonObject root;
    if (!root.Parse(text.toStdString())) {
        qDebug("JSON格式错误");
        return false;
    }
    std::string app;
    std::string timestamp;
    root.Get("App", app);
    root.Get("Timestamp", timestamp);
    // Cleared only once the file has parsed: an unreadable or malformed file keeps the columns
    // loaded before, while a missing "ParamsBuffer" array leaves none.
    m_columns.clear();

    neb::CJsonObject buffers;
    if (!root.Get("ParamsBuffer", buffers) || !buffers.IsArray())
        return false;

    for (int i = 0; i < buffers.GetArraySize(); ++i) {
        neb::CJsonObject buffer;
        if (!buffers.Get(i, buffer))
            continue;
        // Cut to 16 bits. A list under id 0 can be stored, but SerializeBuffer and
        // DeserializeBuffer refuse that id.
        const uint16_t bufferId = uint16_t(ReadInt(buffer, "BufferId"));
        neb::CJsonObject params;
        if (!buffer.Get("Params", params) || !params.IsArray())
            continue;
        // Keyed by SortId as a signed byte; a later column with the same
        // SortId replaces the earlier one.
        std::map<int8_t, EkParamBufferInfo> kept;
        for (int j = 0; j < params.GetArraySize(); ++j) {
            neb::CJsonObject element;
            if (!params.Get(j, element))
                continue;
            EkParamBufferInfo column;
            element.Get("ParamUid", column.ParamUid);
            column.Value = ReadInt(element, "Value");
            column.Type = uint8_t(ReadInt(element, "Type"));
            // The number is cut to eight bits and then read as signed, so 200 becomes -56 and
            // sorts before 0.
            column.SortId = int8_t(uint8_t(ReadInt(element, "SortId")));
            column.Length = uint8_t(ReadInt(element, "Length"));
            column.Bits = uint8_t(ReadInt(element, "Bits"));
            column.Shift = uint8_t(ReadInt(element, "Shift"));
            // This holds for constant and reserved columns too: they need a ParamUid in the file
            // although their values do not come from a parameter.
            if (column.ParamUid.empty() || column.Length == 0)
                continue;
            kept[column.SortId] = std::move(column);
        }
        if (kept.empty())
            continue;
        // A later buffer with the same id replaces the earlier list, but one without a usable
        // column was skipped above and leaves it in place. Walking the map puts the columns in
        // ascending SortId.
        std::vector<EkParamBufferInfo>& list = m_columns[bufferId];
        list.clear();
        for (auto& entry : kept)
            list.push_back(std::move(entry.second));
    }
    return true;
}

// Appends one column to out. A failure is found before out is touched, so it then still holds just
// what the earlier columns wrote.
bool EkParamSerialize::SerializeEkParamTo(const EkParam* param, const EkParamBufferInfo& column,
                                          std::vector<uint8_t>& out) const
{
    if (column.Length == 0)
        return true;

    QVariant source;
    if (column.Type == ColumnConst || column.Type == ColumnReserved) {
        // The other lengths become a run of bytes that each hold the low byte of Value: Length 6
        // with Value 255 gives six bytes of 255.
        if (column.Length == 1 || column.Length == 2 || column.Length == 4)
            source = QVariant(int(column.Value));
        else
            source = QVariant(QByteArray(column.Length, char(uint8_t(column.Value))));
    } else {
        if (param == nullptr) {
            qCritical("### SerializeEkParamTo ParamUid not found '%s'", column.ParamUid.c_str());
            return false;
        }
        source = param->GetValue();
    }

    uint64_t v = 0;
    // Constant and reserved columns pass no parameter, so they go by the kind just built above, an
    // int or a byte array.
    const int kind = WireKind(column.Type == ColumnParam ? param : nullptr, source);
    switch (kind) {
    case QMetaType::Bool:
        v = source.toBool() ? 1 : 0;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QString:
        v = WholeOf(source);
        break;
    case QMetaType::Double:
        v = TenthsOf(source.toDouble());
        break;
    case QMetaType::QByteArray: {
        QByteArray bytes = source.toByteArray();
        // Shorter data is filled up with zero bytes and longer data is cut to Length. The return
        // below comes before the mask, so Bits and Shift have no effect on byte arrays.
        if (bytes.size() < int(column.Length))
            bytes.append(QByteArray(int(column.Length) - bytes.size(), '\0'));
        out.insert(out.end(), bytes.constData(), bytes.constData() + column.Length);
        return true;
    }
    default:
        qCritical("### SerializeEkParamTo ParamUid '%s' unknown type (%d)", column.ParamUid.c_str(), kind);
        return false;
    }

    // Drops the bits above the column's width so that they cannot spill into a neighbour: with
    // Bits 3 a value of 9 is sent as 1.
    v &= ColumnMask(column.Bits);

    // A packed column needs an earlier byte to share, and a shift of 8 or more would lie outside
    // that byte.
    if (column.Shift != 0 && (out.empty() || column.Shift >= 8))
        return false;
    if (!IsFieldWidth(column.Length)) {
        qCritical("### SerializeEkParamTo ParamUid(%s), SerInfo.length invalid (%d)", column.ParamUid.c_str(),
                  int(column.Length));
        return false;
    }

    if (column.Shift == 0) {
        const size_t start = out.size();
        out.resize(start + column.Length, 0);
        plat::storeLe(out.data() + start, column.Length, v);
        return true;
    }

    // The field begins at the last byte already written; the bits below
    // Shift belong to the column before and stay as they are.
    const size_t start = out.size() - 1;
    // Adds Length minus one bytes, so a packed column of one byte adds none and lies wholly in the
    // shared byte.
    out.resize(start + column.Length, 0);
    const uint64_t field = plat::loadLe(out.data() + start, column.Length);
    // With 5 in the shared byte, Shift 3 and a value of 9, low is 7 and the byte becomes 5 + 72 =
    // 77.
    const uint64_t low = (uint64_t(1) << column.Shift) - 1;
    plat::storeLe(out.data() + start, column.Length, (field & low) | (v << column.Shift));
    return true;
}

// Reads the column at offset and moves offset past it for the next call. Constants are compared,
// reserved space is skipped and parameters are set, so param may be null for the first two.
bool EkParamSerialize::DeserializeParamFrom(EkParam* param, const EkParamBufferInfo& column,
                                            const std::vector<uint8_t>& bytes, uint64_t& offset)
{
    if (column.Length == 0)
        return true;
    const char* uid = column.ParamUid.c_str();
    // Checked against offset even for a packed column, whose field begins a
    // byte earlier: a reply must reach one byte past a packed last column.
    if (offset + column.Length > bytes.size()) {
        qCritical("### DeserializeParamFrom ParamUid(%s), Buffer length invalid (%llu+%d/%llu)", uid,
                  static_cast<unsigned long long>(offset), int(column.Length),
                  static_cast<unsigned long long>(bytes.size()));
        return false;
    }

    if (column.Type == ColumnParam) {
        if (param == nullptr) {
            qCritical("### DeserializeParamFrom ParamUid not found '%s'", uid);
            return false;
        }
        // The value held at this moment decides: a parameter must already hold a byte array for
        // its field to be taken as raw bytes. Bits and Shift are not looked at then.
        if (param->GetValue().type() == QVariant::ByteArray) {
            const char* at = reinterpret_cast<const char*>(bytes.data() + offset);
            param->SetValueQuiet(QVariant(QByteArray(at, column.Length)));
            offset += column.Length;
            return true;
        }
    }

    const uint64_t mask = ColumnMask(column.Bits);
    uint64_t v = 0;
    uint64_t next = 0;
    if (column.Shift != 0) {
        if (bytes.empty() || offset == 0 || column.Shift >= 8) {
            qCritical("### DeserializeParamFrom ParamUid(%s), Invalid shift (%llu/%d)", uid,
                      static_cast<unsigned long long>(offset), int(column.Shift));
            return false;
        }
        if (!IsFieldWidth(column.Length)) {
            qCritical("### DeserializeParamFrom ParamUid(%s), SerInfo.length invalid (%d)", uid, int(column.Length));
            return false;
        }
        // Undoes the packing: 77 with Bits 5 and Shift 3 is masked with 248 to 72 and shifted down
        // to 9. Reading starts one byte back, so a packed column of one byte leaves offset where
        // it was.
        const uint64_t field = plat::loadLe(bytes.data() + offset - 1, column.Length);
        v = (field & (mask << column.Shift)) >> column.Shift;
        next = offset - 1 + column.Length;
    } else if (IsFieldWidth(column.Length)) {
        v = plat::loadLe(bytes.data() + offset, column.Length) & mask;
        next = offset + column.Length;
    } else if (column.Type == ColumnConst) {
        // A constant of such a length is written as one repeated byte, so each byte here is
        // compared with the same Value.
        for (unsigned i = 0; i < column.Length; ++i) {
            const int byte = bytes[offset + i];
            if (byte != column.Value) {
                qCritical("### DeserializeParamFrom ParamUid(%s), Array[%d] Value not match (%d != [CONST]%d)", uid,
                          int(i), byte, int(column.Value));
                return false;
            }
        }
        offset += column.Length;
        return true;
    } else if (column.Type == ColumnReserved) {
        offset += column.Length;
        return true;
    } else {
        qCritical("### DeserializeParamFrom ParamUid(%s), SerInfo.length invalid (%d)", uid, int(column.Length));
        return false;
    }
    // Moved before the type is looked at, so that constant and reserved columns use up their bytes
    // too.
    offset = next;

    // A differing constant fails the column, and DeserializeBuffer then stops reading the reply.
    if (column.Type == ColumnConst) {
        if (v != uint64_t(int64_t(column.Value))) {
            qCritical("### DeserializeParamFrom ParamUid(%s), Value not match (%lld != [CONST]%d)", uid,
                      static_cast<long long>(v), int(column.Value));
            return false;
        }
        return true;
    }
    if (column.Type == ColumnReserved)
        return true;

    if (param == nullptr) {
        qCritical("### DeserializeParamFrom ParamUid not found '%s'", uid);
        return false;
    }
    // The rule used for writing picks the kind here as well, so tenths are divided back: 25
    // becomes 2.5 for a Double. Whole numbers are handed on as 64-bit integers, even when the
    // parameter holds text.
    const int kind = WireKind(param, param->GetValue());
    const qlonglong number = qlonglong(int64_t(v));
    QVariant value;
    switch (kind) {
    case QMetaType::Bool:
        value = QVariant(v != 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QString:
        value = QVariant(number);
        break;
    case QMetaType::Double:
        value = QVariant(double(number) / 10.0);
        break;
    default:
        qCritical("### DeserializeParamFrom ParamUid '%s' unknown type (%d)", uid, kind);
        return false;
    }
    // A value its definition does not take (none of its options, outside its
    // range) stays out of memory and is named; the rest of the reply holds.
    ekcheck::SetReadBack(*param, value);
    return true;
}

// Copies the command's description but not its bytes, because DeserializeBuffer passes an out
// whose bytes already hold the reply. When nothing is found out stays unchanged.
bool EkParamSerialize::FindCommand(int boardId, const std::string& cmdUid, EkParamCmdInfo& out) const
{
    auto board = m_commands.find(boardId);
    if (board == m_commands.end())
        return false;
    auto command = board->second.find(cmdUid);
    if (command == board->second.end())
        return false;
    out.cmd_uid = command->second.cmd_uid;
    out.cmd_id = command->second.cmd_id;
    out.cmd_index = command->second.cmd_index;
    out.key_num = command->second.key_num;
    return true;
}

// Appends without clearing out, so pass it empty; otherwise a packed first column would share a
// leftover byte. A parameter missing from params goes on as null and fails in SerializeEkParamTo.
bool EkParamSerialize::SerializeBuffer(uint16_t cmdId, const EkParamMap& params, std::vector<uint8_t>& out) const
{
    if (cmdId == 0)
        return false;
    auto list = m_columns.find(cmdId);
    if (list == m_columns.end())
        return false;
    for (const EkParamBufferInfo& column : list->second) {
        const EkParam* param = nullptr;
        if (column.Type == ColumnParam) {
            auto it = params.find(column.ParamUid);
            if (it != params.end())
                param = it->second.get();
        } else if (column.Type != ColumnConst && column.Type != ColumnReserved) {
            return false;
        }
        if (!SerializeEkParamTo(param, column, out))
            return false;
    }
    return true;
}

// info.bytes is appended to as well and has to come in empty. The other fields are set by the
// lookup even if a column fails afterwards.
bool EkParamSerialize::SerializeBuffer(int boardId, const std::string& cmdUid, const EkParamMap& params,
                                       EkParamCmdInfo& info) const
{
    if (!FindCommand(boardId, cmdUid, info))
        return false;
    return SerializeBuffer(info.cmd_id, params, info.bytes);
}

bool EkParamSerialize::DeserializeBuffer(uint16_t cmdId, const std::vector<uint8_t>& bytes, const EkParamMap& params)
{
    if (cmdId == 0)
        return false;
    auto list = m_columns.find(cmdId);
    if (list == m_columns.end())
        return false;
    uint64_t offset = 0;
    // Columns take effect as they are read: if the third one fails, what the first two set stays
    // set. Bytes left over after the last column are ignored.
    for (const EkParamBufferInfo& column : list->second) {
        EkParam* param = nullptr;
        auto it = params.find(column.ParamUid);
        if (it != params.end())
            param = it->second.get();
        if (!DeserializeParamFrom(param, column, bytes, offset))
            return false;
    }
    return true;
}

// info.bytes is the input here, while the lookup fills in the remaining fields.
bool EkParamSerialize::DeserializeBuffer(int boardId, const std::string& cmdUid, EkParamCmdInfo& info,
                                         const EkParamMap& params)
{
    if (!FindCommand(boardId, cmdUid, info))
        return false;
    return DeserializeBuffer(info.cmd_id, info.bytes, params);
}

bool EkParamSerialize::SerializeAll(const EkParamMap& params, std::map<uint16_t, std::vector<uint8_t>>& out) const
{
    for (const auto& list : m_columns) {
        // Indexing out creates an empty buffer for a new id but appends to one already there, so
        // pass an empty map. The first failure ends the loop and leaves the buffers built so far
        // in out.
        if (!SerializeBuffer(list.first, params, out[list.first]))
            return false;
    }
    return true;
}

bool EkParamSerialize::DeserializeAll(const std::map<uint16_t, std::vector<uint8_t>>& buffers,
                                      const EkParamMap& params)
{
    // Buffers are read in ascending id. An id without loaded columns ends the loop with a failure,
    // and parameters set from lower ids keep their new values.
    for (const auto& buffer : buffers) {
        if (!DeserializeBuffer(buffer.first, buffer.second, params))
            return false;
    }
    return true;
}
