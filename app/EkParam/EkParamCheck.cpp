/*
 * Decides whether a value that arrives as stored text or from a board fits the definition of its
 * parameter, and words the refusals for the operator. Stored text goes through FromStored, which
 * matches the type id, checks the spelling, converts, and hands the result to Takes; a board value
 * reaches Takes through SetReadBack. Refused board values are logged and noted in the innermost
 * ReadBackRefusals of the calling thread, so a collector has to be open before the reply is
 * handled. Its uids can then be given to ToldReadBack, which names them by way of Names and Name.
 */
#include "EkParamCheck.h"

#include "EkParam.h"
#include "EkParamMgr.h"

#include <QCoreApplication>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

namespace ekcheck {

namespace {

// The label beside each setting's editor, as its form gives it (blanks and
// all, so that the form's own translation is found), by the form's
// translation context. A setting no page shows is named by its title.
struct Label {
    const char* context;
    const char* text;
};

// Built on the first call and kept for the run. The map holds untranslated source texts; Name
// translates at each call, so a change of language shows at once. A text must match the form's
// source exactly, leading blanks included, or the lookup falls back to the text itself.
const std::map<std::string, Label>& Labels()
{
    static const std::map<std::string, Label> labels = {
        // 高级设置, basic page.
        {"flatbed.mode", {"modConfigDialog", "台板模式"}},
        {"one.button.print", {"modConfigDialog", "一键打印"}},
        {"print.config", {"modConfigDialog", "打印配置"}},
        {"print.inkPercent.white", {"modConfigDialog", " 白墨墨量"}},
        {"print.inkPercent.gloss.oil", {"modConfigDialog", "  光油墨量"}},
        {"print.inkPercent.gloss2.oil", {"modConfigDialog", "  光油2墨量"}},
        {"gloss.oil.pass.count", {"modConfigDialog", "光油次数"}},
        {"gloss2.oil.pass.count", {"modConfigDialog", "光油2次数"}},
        {"print.white.ink.count", {"modConfigDialog", "白墨次数"}},
        {"white.color.order", {"modConfigDialog", " 倒打"}},
        {"print.start.reset", {"modConfigDialog", "平台复位"}},
        {"print.jump.empty", {"modConfigDialog", "跳白"}},
        {"print.jump.empty.x", {"modConfigDialog", "X跳白"}},
        {"head.overlap.soft", {"modConfigDialog", "喷头间羽化"}},
        {"head.overlap.mode", {"modConfigDialog", " 喷头重叠"}},
        {"color.strip.percent", {"modConfigDialog", "彩条墨量"}},
        {"print.strip.lspace", {"modConfigDialog", "右彩条间隔mm"}},
        {"print.strip.lwidth", {"modConfigDialog", "右彩条宽度mm"}},
        {"print.strip.rspace", {"modConfigDialog", "左彩条间隔mm"}},
        {"print.strip.rwidth", {"modConfigDialog", "左彩条宽度mm"}},
        {"print.resolution", {"modConfigDialog", " 分辨率"}},
        {"adv.cylinder", {"modConfigDialog", "圆瓶模式"}},
        {"round.bottle.split", {"modConfigDialog", "圆瓶分段"}},
        {"format.uv.minYStep", {"modConfigDialog", "空打距离mm"}},
        {"select.head.h1", {"modConfigDialog", "喷头1"}},
        {"select.head.h2", {"modConfigDialog", "喷头2"}},
        {"select.head.h3", {"modConfigDialog", "喷头3"}},
        {"select.head.h4", {"modConfigDialog", "喷头4"}},
        {"adv.ink.orders", {"modConfigDialog", "喷头墨序"}},
        {"align.head.xOffset", {"modConfigDialog", "喷头X偏移"}},
        // The print page.
        {"print.dir", {"PrintControlDlg", "打印方向"}},
        {"print.speed", {"PrintControlDlg", "打印速度"}},
        {"print.head.sel", {"PrintControlDlg", "选择喷头"}},
        {"print.edge.xOffset", {"PrintControlDlg", "X偏移mm"}},
        {"print.edge.yOffset", {"PrintControlDlg", "Y偏移mm"}},
        {"print.soft.type", {"PrintControlDlg", "羽化类型"}},
        {"print.soft.level", {"PrintControlDlg", "羽化开关"}},
        {"print.highpass", {"PrintControlDlg", "高增量"}},
        {"soft.custom.percent", {"PrintControlDlg", "羽化大小"}},
        // 高级设置's UV lamp page.
        {"uvlamp.left.start", {"UvLampDialog", "左灯开始位置"}},
        {"uvlamp.left.end", {"UvLampDialog", "左灯结束位置"}},
        {"uvlamp.right.start", {"UvLampDialog", "右灯开始位置"}},
        {"uvlamp.right.end", {"UvLampDialog", "右灯结束位置"}},
        {"uvlamp.offset", {"UvLampDialog", "UV补偿值"}},
        {"format.uv.enable", {"UvLampDialog", "UV灯功能"}},
        {"uvlamp.enable.RRL", {"UvLampDialog", "右灯右到左关"}},
        {"uvlamp.enable.RLR", {"UvLampDialog", "右灯左到右关"}},
        {"uvlamp.enable.LRL", {"UvLampDialog", "左灯右到左关"}},
        {"uvlamp.enable.LLR", {"UvLampDialog", "左灯左到右关"}},
        {"uvlamp.enable.GRL", {"UvLampDialog", "光油右到左关"}},
        {"uvlamp.enable.GLR", {"UvLampDialog", "光油左到右关"}},
    };
    return labels;
}

// The definition's value type, as the stores write type ids.
int StoredType(const EkParam& param)
{
    // Runs the current value through ValueToString for its type id alone and drops the text. The
    // id can differ from the QVariant's own: a 64-bit value is written as type 2, so the
    // comparison in FromStored is between two stored ids.
    int type = 0;
    EkParam::ValueToString(param.GetValue(), &type);
    return type;
}

bool AllDigits(const char* first, const char* last)
{
    // An empty span is refused explicitly, since all_of is true for it; this is what turns away
    // "-" and "1e". The cast keeps isdigit defined for bytes above 127, which are negative where
    // char is signed.
    return first != last && std::all_of(first, last, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "-12", "12": an optional minus and digits, nothing else.
bool IsWholeText(const std::string& text)
{
    const char* first = text.c_str();
    const char* last = first + text.size();
    if (first != last && *first == '-')
        ++first;
    return AllDigits(first, last);
}

// A whole text, or one with a fraction and an exponent ("-2.500000",
// "1e3"); never blanks, a "+" in front, "inf", "nan" or hex.
bool IsDecimalText(const std::string& text)
{
    // One pass over sign, digits, optional fraction and optional exponent. "-2.5e3" reaches the
    // end; "5." passes because the fraction may be empty; ".5" fails because a digit must come
    // first.
    const char* p = text.c_str();
    const char* last = p + text.size();
    if (p != last && *p == '-')
        ++p;
    const char* digits = p;
    while (p != last && std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    if (p == digits)
        return false;
    if (p != last && *p == '.') {
        ++p;
        while (p != last && std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
    }
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != last && (*p == '-' || *p == '+'))
            ++p;
        // The exponent's digits must run to the end of the text, so "1e" and "1e3x" are both
        // refused.
        if (!AllDigits(p, last))
            return false;
        return true;
    }
    return p == last;
}

// Pairs of hex digits, blanks between them allowed (EkParam::ValueToString
// writes "01 ab").
bool IsHexText(const std::string& text)
{
    // Counts digits across the blanks: "01 ab" gives 4 and passes, "01 a" gives 3 and fails. Where
    // the blanks stand is not checked, and an empty text passes with 0.
    std::size_t digits = 0;
    for (char c : text) {
        if (c == ' ')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        ++digits;
    }
    return digits % 2 == 0;
}

// A double that counts something (passes): its definition names an integer
// element type.
bool CountsWhole(const EkParam& param)
{
    return param.DataType == "int8" || param.DataType == "int16" || param.DataType == "int32";
}

} // namespace

bool Takes(const EkParam& param, const QVariant& value)
{
    if (!value.isValid())
        return false;
    const int kind = static_cast<int>(value.type());
    // Range, options and finiteness concern numbers; these three kinds pass whatever they hold.
    if (kind == QMetaType::Bool || kind == QMetaType::QByteArray || kind == QMetaType::QString)
        return true;
    const double number = value.toDouble();
    // Has to come before the limits: comparisons with NaN are false, so NaN would pass both of
    // them.
    if (!std::isfinite(number))
        return false;
    // For a pass count, 2.5 truncates to 2 and is refused, while 2.0 passes.
    if (kind == QMetaType::Double && CountsWhole(param) && number != std::trunc(number))
        return false;
    // Both limits are inclusive, and an unset one does not bind: with 0 and 10, the value 10
    // passes and 10.5 is refused.
    if (param.m_minValue.isValid() && number < param.m_minValue.toDouble())
        return false;
    if (param.m_maxValue.isValid() && number > param.m_maxValue.toDouble())
        return false;
    // No options means that any number within the limits will do; otherwise the value must equal
    // one option exactly, without tolerance.
    if (!param.Options.empty()
        && std::none_of(param.Options.begin(), param.Options.end(),
                        [&](const EkParamOption& option) { return option.Value == number; }))
        return false;
    return true;
}

QVariant FromStored(const EkParam& param, int type, const std::string& text)
{
    // A different type id is refused rather than converted, so the text "1" stored as an int never
    // becomes a double or a bool.
    if (type != StoredType(param))
        return {};
    QVariant value;
    switch (type) {
    case QMetaType::Bool:
        if (text != "true" && text != "false")
            return {};
        value = QVariant(text == "true");
        break;
    case QMetaType::QByteArray:
        if (!IsHexText(text))
            return {};
        value = EkParam::ValueFromString(type, text);
        break;
    case QMetaType::Double: {
        if (!IsDecimalText(text))
            return {};
        // strtod sets errno on a range error but does not clear it on success, so a leftover
        // ERANGE would refuse a good number.
        errno = 0;
        const double number = std::strtod(text.c_str(), nullptr);
        // "1e999" is spelled correctly but overflows, and is refused here.
        if (errno == ERANGE)
            return {};
        value = QVariant(number);
        break;
    }
    default: {
        if (!IsWholeText(text))
            return {};
        errno = 0;
        const long long number = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == ERANGE)
            return {};
        // The stores write a 64-bit value as a 32-bit int of type 2; it
        // comes back in the parameter's own kind.
        if (param.GetValue().type() == QVariant::LongLong) {
            value = QVariant(static_cast<qlonglong>(number));
        } else {
            // Tested before the cast: 3000000000 fits a long long, but as an int it would turn
            // into another number.
            if (number < INT32_MIN || number > INT32_MAX)
                return {};
            value = QVariant(static_cast<int>(number));
        }
        break;
    }
    }
    // Correct spelling is not enough; the definition has the last word. An invalid QVariant means
    // refusal here as at the earlier exits.
    return Takes(param, value) ? value : QVariant();
}

QString Name(const EkParam& param)
{
    // Tries the page label, then the definition's title, then the bare uid, so the result is of
    // use even for a setting in neither place. Trimming follows translation, because the blanks
    // are part of the lookup key.
    const auto label = Labels().find(param.GetUid());
    if (label != Labels().end())
        return QCoreApplication::translate(label->second.context, label->second.text).trimmed();
    if (!param.Title.empty())
        return QCoreApplication::translate("EkParam", param.Title.c_str()).trimmed();
    return QString::fromStdString(param.GetUid());
}

QString Names(const std::vector<std::string>& uids)
{
    QStringList names;
    for (const std::string& uid : uids) {
        const EkParam* param = g_paramMgr.FindParam(uid);
        const QString name = param != nullptr ? Name(*param) : QString::fromStdString(uid);
        // Compares the names as shown, not the uids, so two settings with the same label appear
        // once. A uid without a parameter stands for itself.
        if (!names.contains(name))
            names << name;
    }
    return names.join(QCoreApplication::translate("ParamCheck", "、"));
}

namespace {

// The innermost open collector of this thread, or null. Being per thread, it needs no lock, and a
// refusal on another thread does not reach it.
thread_local ReadBackRefusals* t_refusals = nullptr;

} // namespace

// The previous collector is saved in the initialiser, before the body replaces it; the two form a
// stack linked through m_outer.
ReadBackRefusals::ReadBackRefusals() : m_outer(t_refusals)
{
    t_refusals = this;
}

ReadBackRefusals::~ReadBackRefusals()
{
    // Collectors must end in the reverse order of their start, on the thread that opened them, or
    // this would reinstate the wrong one.
    t_refusals = m_outer;
}

void ReadBackRefusals::Note(const std::string& uid)
{
    // Keeps the order of first refusal and lists a uid once, even when several replies carry the
    // same bad value. An outer collector is not told.
    if (std::find(m_uids.begin(), m_uids.end(), uid) == m_uids.end())
        m_uids.push_back(uid);
}

bool SetReadBack(EkParam& param, const QVariant& value)
{
    // Nothing is written before the check, so a refused value leaves the parameter as it was.
    if (Takes(param, value)) {
        param.SetValueQuiet(value);
        return true;
    }
    qWarning("### a board reports '%s' as %s, which its definition does not take; the console keeps %s",
             param.GetUid().c_str(), qPrintable(value.toString()), qPrintable(param.GetValue().toString()));
    if (t_refusals != nullptr)
        t_refusals->Note(param.GetUid());
    return false;
}

QString ToldReadBack(const std::vector<std::string>& uids)
{
    // An empty result lets a caller test whether there is anything to show.
    if (uids.empty())
        return {};
    return QCoreApplication::translate("ParamCheck", "板卡报告的以下设置的值不是本机可选的值，未采用，仍按本机显示的值执行：%1")
        .arg(Names(uids));
}

} // namespace ekcheck
