/*
 * Holds a named value and converts values to and from text. ToString reports a type code along
 * with the text, and FromString takes such a code to rebuild a value, though not every value
 * survives the trip. EkModValueDiffers decides what counts as a change for EkModDictionary.
 */
#include "EkModParam.h"

#include "EkModBufferHelper.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

EkModParam::EkModParam() = default;

// A const rvalue cannot be moved from, so the name is copied; only the value moves.
EkModParam::EkModParam(const std::string&& name, EkModValue&& value)
    : name(name)
    , value(std::move(value))
{
}

EkModParam::EkModParam(const std::string&& name, const EkModValue& value)
    : name(name)
    , value(value)
{
}

EkModParam::EkModParam(const EkModParam& other) = default;

EkModParam& EkModParam::operator=(const EkModParam& other)
{
    if (this != &other) {
        name = other.name;
        value = other.value;
        observers = other.observers;
    }
    return *this;
}

EkModParam::~EkModParam() = default;

namespace {

bool boolFromText(const std::string& text)
{
    // A leading 0 or 1 decides alone: "10" is true and "0.5" is false. Other text must read as the
    // word true; anything unreadable gives false.
    if (text.empty() || text[0] == '0')
        return false;
    if (text[0] == '1')
        return true;
    std::istringstream in(text);
    bool result = false;
    in >> std::boolalpha >> result;
    return !in.fail() && result;
}

} // namespace

EkModValue EkModParam::FromString(int type, const std::string& text)
{
    switch (type) {
    case EkModType::Bool:
        return boolFromText(text);
    case EkModType::Int64:
        // Leading digits count and the rest is ignored: "12ab" gives 12, and text without a number
        // gives 0.
        return static_cast<int64_t>(std::atoll(text.c_str()));
    case EkModType::Double:
        return std::atof(text.c_str());
    case EkModType::String:
        return text;
    case EkModType::StringList:
        return std::vector<std::string>{text};
    case EkModType::ByteArray:
        return EkModBufferHelper::HexToBytes(text);
    default:
        return std::atoi(text.c_str());
    }
}

std::string EkModParam::ToString(int* type, const EkModValue& value)
{
    int code = EkModType::None;
    std::string text;
    // The case numbers are positions in EkModValue, so a change to the order of its alternatives
    // has to be made here and in EkModValueDiffers too.
    switch (value.index()) {
    case 1:
        code = EkModType::Int;
        text = std::to_string(std::get<int>(value));
        break;
    case 2:
        code = EkModType::Int64;
        text = std::to_string(std::get<int64_t>(value));
        break;
    case 3: {
        code = EkModType::Double;
        const double d = std::get<double>(value);
        // The first call only measures. The second also writes the terminator, hence size() + 1.
        // %f keeps six decimals, so 1.5 becomes "1.500000".
        const int n = std::snprintf(nullptr, 0, "%f", d);
        text.resize(static_cast<size_t>(n > 0 ? n : 0));
        if (n > 0)
            std::snprintf(&text[0], text.size() + 1, "%f", d);
        break;
    }
    case 4:
        code = EkModType::ByteArray;
        text = EkModBufferHelper::BytesToHex(std::get<std::vector<uint8_t>>(value));
        break;
    case 5:
        code = EkModType::Bool;
        text = std::get<bool>(value) ? "true" : "false";
        break;
    case 6:
        code = EkModType::String;
        text = std::get<std::string>(value);
        break;
    case 7: {
        code = EkModType::StringList;
        const auto& list = std::get<std::vector<std::string>>(value);
        // Only the first element is written, so a longer list does not come back whole through
        // FromString.
        if (!list.empty())
            text = list.front();
        break;
    }
    case 8:
        // A shared buffer has no text of its own but counts as a string.
        code = EkModType::String;
        break;
    default:
        break;
    }
    if (type != nullptr)
        *type = code;
    return text;
}

bool EkModParam::IsArray(int type)
{
    return type == EkModType::ByteArray;
}

bool EkModValueDiffers(const EkModValue& a, const EkModValue& b)
{
    if (a.index() != b.index())
        return true;
    switch (a.index()) {
    case 0:
        return false;
    case 3:
        // NaN equals nothing, itself included, so writing NaN over NaN is a change each time.
        return !(std::get<double>(a) == std::get<double>(b));
    case 8:
        return std::get<8>(a).get() != std::get<8>(b).get();
    case 9:
        return std::get<9>(a).get() != std::get<9>(b).get();
    default:
        return !(a == b);
    }
}
