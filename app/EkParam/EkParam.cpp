#include "EkParam.h"

#include "EkHexText.h"
#include "EkParamWidget.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>
#include <cctype>
#include <charconv>
#include <climits>
#include <locale.h>
#include <sstream>
#include <stdlib.h>

namespace {

// Change handlers are Qt slots in places, so the old-value type must be known
// to the meta-type system under the name the slots declare.
[[maybe_unused]] const int s_ekVariantTypeId = qRegisterMetaType<QVariant>("EkVariant");

const char* skipBlanks(const char* p)
{
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// The leading decimal integer of the text as C's atoi family reads it
// (blanks, optional sign, digits), clamped to the range instead of overflowing.
long long leadingInteger(const std::string& text, long long lo, long long hi)
{
    const char* p = skipBlanks(text.c_str());
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    unsigned long long magnitude = 0;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        if (magnitude > (ULLONG_MAX - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        const unsigned long long limit = static_cast<unsigned long long>(-(lo + 1)) + 1;
        if (overflow || magnitude >= limit)
            return lo;
        return -static_cast<long long>(magnitude);
    }
    if (overflow || magnitude > static_cast<unsigned long long>(hi))
        return hi;
    return static_cast<long long>(magnitude);
}

// The leading number as C's atof reads it (sign, hex form, inf and nan, huge
// values as infinity), always in the C locale: Qt takes the process locale
// from the environment, and the stored texts use '.' whatever it says.
double leadingDouble(const std::string& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// The GUI thread is the application object's. Without one there is no event
// loop to hand work to, and every thread counts as the GUI thread.
bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

bool boolFromText(const std::string& text)
{
    if (text.empty() || text[0] == '0')
        return false;
    if (text[0] == '1')
        return true;
    std::istringstream in(text);
    bool value = false;
    in >> std::boolalpha >> value;
    return !in.fail() && value;
}

} // namespace

std::mutex& EkParam::ModelLock()
{
    static std::mutex lock;
    return lock;
}

EkParam::EkParam() = default;

EkParam::EkParam(const std::string& uid, const std::string& title, const std::string& remark, const QVariant& value)
    : m_uid(uid), Title(title), Remark(remark), m_value(value)
{
}

EkParam::EkParam(const std::string& uid, const std::string& title, const std::string& remark, const QVariant& value,
                 const QVariant& minValue, const QVariant& maxValue)
    : m_uid(uid), Title(title), Remark(remark), m_value(value), m_minValue(minValue), m_maxValue(maxValue)
{
}

// Reads the other's value without the model lock: cloning a box takes the
// lock around the whole copy.
EkParam::EkParam(const EkParam& other)
    : m_uid(other.m_uid),
      Title(other.Title),
      Remark(other.Remark),
      m_value(other.m_value),
      m_minValue(other.m_minValue),
      m_maxValue(other.m_maxValue),
      TableHeaderColumnText(other.TableHeaderColumnText),
      TableHeaderRowText(other.TableHeaderRowText),
      TableHeaderColumnTextList(other.TableHeaderColumnTextList),
      TableHeaderRowTextList(other.TableHeaderRowTextList),
      DataType(other.DataType),
      m_columnCount(other.m_columnCount),
      m_rowCount(other.m_rowCount),
      ReadOnly(other.ReadOnly),
      ReverseStatus(other.ReverseStatus),
      Options(other.Options),
      m_dataTypeCode(other.m_dataTypeCode),
      m_displayDecimals(other.m_displayDecimals),
      m_definedType(other.m_definedType)
{
}

EkParam::~EkParam()
{
    m_widgets.clear();
    m_observers.Clear();
}

QVariant EkParam::GetValue() const
{
    std::lock_guard<std::mutex> guard(ModelLock());
    return m_value;
}

bool EkParam::StoreValueLocked(const QVariant& value, QVariant* old)
{
    // The stored value on the left: Qt converts the newcomer to its type.
    if (m_value == value)
        return false;
    if (old != nullptr)
        *old = m_value;
    m_value = value;
    return true;
}

template <typename Call>
void EkParam::HandToGuiThread(Call call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    // Parameters are destroyed on the GUI thread, so a check made there
    // holds for the whole call.
    std::weak_ptr<const char> alive = m_lifetime;
    QMetaObject::invokeMethod(
        app,
        [alive, call]() mutable {
            if (!alive.expired())
                call();
        },
        Qt::QueuedConnection);
}

void EkParam::NotifyChanged(const QVariant& value, const QVariant& old, EkParamWidget* sender)
{
    if (onGuiThread()) {
        UpdateWidgets(value, sender);
        m_observers.CallAll(this, EkVariant(old), m_boxIndex);
        return;
    }
    if (!m_hasEditors.load() && !m_hasObservers.load())
        return;
    // Editors never write from a worker, so there is no sender to spare.
    HandToGuiThread([this, old] {
        UpdateWidgets(GetValue(), nullptr);
        m_observers.CallAll(this, EkVariant(old), m_boxIndex);
    });
}

void EkParam::SetValue(const QVariant& value, EkParamWidget* sender)
{
    QVariant old;
    {
        std::lock_guard<std::mutex> guard(ModelLock());
        if (!StoreValueLocked(value, &old))
            return;
    }
    NotifyChanged(value, old, sender);
}

void EkParam::SetValueQuiet(const QVariant& value)
{
    {
        std::lock_guard<std::mutex> guard(ModelLock());
        if (!StoreValueLocked(value, nullptr))
            return;
    }
    UpdateWidgets(value, nullptr);
}

void EkParam::UpdateWidgets(const QVariant& value, const EkParamWidget* except)
{
    if (!onGuiThread()) {
        // One refresh waiting is enough: it shows the value held when it runs.
        if (!m_hasEditors.load() || m_refreshQueued.exchange(true))
            return;
        HandToGuiThread([this] {
            m_refreshQueued.store(false);
            UpdateWidgets(GetValue(), nullptr);
        });
        return;
    }
    // By index: an editor may bind further editors while it shows a value.
    for (size_t i = 0; i < m_widgets.size(); ++i) {
        EkParamWidget* widget = m_widgets[i].get();
        if (widget != except)
            widget->ShowValue(value);
    }
}

void EkParam::AddWidget(std::unique_ptr<EkParamWidget> widget)
{
    if (!widget)
        return;
    widget->SetParam(this);
    widget->Bind();
    m_widgets.push_back(std::move(widget));
    m_hasEditors.store(true);
}

bool EkParam::AddObserver(void* receiver, EkParamObserver observer)
{
    m_hasObservers.store(true);
    return m_observers.Insert(receiver, observer);
}

bool EkParam::RemoveObserver(void* receiver, EkParamObserver observer)
{
    return m_observers.Remove(receiver, observer);
}

QVariant EkParam::ValueFromString(int type, const std::string& text)
{
    switch (type) {
    case QMetaType::Bool:
        return QVariant(boolFromText(text));
    case QMetaType::LongLong:
        return QVariant(static_cast<qlonglong>(leadingInteger(text, LLONG_MIN, LLONG_MAX)));
    case QMetaType::Double:
        return QVariant(leadingDouble(text));
    case QMetaType::QByteArray:
        return QVariant(HexToByteArray(text));
    default:
        return QVariant(static_cast<int>(leadingInteger(text, INT_MIN, INT_MAX)));
    }
}

std::string EkParam::ValueToString(const QVariant& value, int* type)
{
    int kind = QMetaType::Int;
    std::string text;
    switch (static_cast<int>(value.type())) {
    case QMetaType::Bool:
        kind = QMetaType::Bool;
        text = value.toBool() ? "true" : "false";
        break;
    case QMetaType::Double: {
        kind = QMetaType::Double;
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value.toDouble(),
                                          std::chars_format::fixed, 6);
        text.assign(buffer, result.ptr);
        break;
    }
    case QMetaType::QByteArray:
        kind = QMetaType::QByteArray;
        text = ByteArrayToHex(value.toByteArray());
        break;
    default:
        text = std::to_string(value.toInt());
        break;
    }
    if (type != nullptr)
        *type = kind;
    return text;
}
