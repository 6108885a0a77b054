#pragma once
// A named value of the closed set EkModValue, with text forms by type code.
#include "EkModValue.h"
#include "platform/Export.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class EK_EXPORT EkModParam {
public:
    // Observers of a single param travel with it when it is copied; this
    // library neither adds to them nor calls them.
    using Observer = std::function<void(const EkModParam&)>;

    EkModParam();
    EkModParam(const std::string&& name, EkModValue&& value);
    EkModParam(const std::string&& name, const EkModValue& value);
    EkModParam(const EkModParam& other);
    EkModParam& operator=(const EkModParam& other);
    ~EkModParam();

    // Reads `text` as the value of type code `type` (EkModType).
    static EkModValue FromString(int type, const std::string& text);
    // The value's text form; its type code goes to *type when type is set.
    static std::string ToString(int* type, const EkModValue& value);
    static bool IsArray(int type);

    std::string name;
    EkModValue value;
    std::map<uint64_t, Observer> observers;
};

// True when `b` would change an entry holding `a`: another alternative, or
// the same alternative with another content (doubles by ==, so NaN always
// differs; shared buffers and objects by the pointer they hold; two empty
// values never).
EK_EXPORT bool EkModValueDiffers(const EkModValue& a, const EkModValue& b);
