#pragma once
// The dot-count cache beside a print file (".prn_dots", ".eka_dots"): a JSON
// array with one object per colour holding the three counts as integers.
// The PRN-file and alignment-file modules read and write the same format.

#include "EkModule/IPrnStream.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ekdots {

// Throws on anything but that array; other members are ignored. A count
// must be a JSON integer from 0 up to what 64 signed bits hold: the library
// would turn a fraction or a boolean into a number without a word, and wrap
// a count past 2^63 into a negative one.
inline std::vector<PrnImage::ColorDotStats> DecodeDotStats(const std::string& text)
{
    const nlohmann::json doc = nlohmann::json::parse(text);
    if (!doc.is_array())
        throw std::runtime_error("the dot counts are not an array");
    std::vector<PrnImage::ColorDotStats> stats;
    for (const nlohmann::json& item : doc) {
        if (!item.is_object())
            throw std::runtime_error("a colour's counts are not an object");
        const auto member = [&item](const char* name) {
            const auto it = item.find(name);
            if (it == item.end())
                throw std::runtime_error(std::string("missing member ") + name);
            if (!it->is_number_integer())
                throw std::runtime_error(std::string("member ") + name + " is not an integer");
            if (it->is_number_unsigned() ? it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)
                                         : it->get<std::int64_t>() < 0)
                throw std::runtime_error(std::string("member ") + name + " is not a count");
            return it->get<std::int64_t>();
        };
        PrnImage::ColorDotStats s;
        s.smallDots = member("smallDots");
        s.middleDots = member("middleDots");
        s.largeDots = member("largeDots");
        stats.push_back(s);
    }
    return stats;
}

inline std::string EncodeDotStats(const std::vector<PrnImage::ColorDotStats>& stats)
{
    nlohmann::json doc = nlohmann::json::array();
    for (const PrnImage::ColorDotStats& s : stats)
        doc.push_back({{"smallDots", s.smallDots}, {"middleDots", s.middleDots}, {"largeDots", s.largeDots}});
    return doc.dump(4);
}

} // namespace ekdots
