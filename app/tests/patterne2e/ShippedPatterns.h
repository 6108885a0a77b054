#pragma once

// The calibration patterns the shipped print configuration can reach, read
// from the shipped files: the cases of the pattern print lab.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace shippedpatterns {

inline const std::filesystem::path kShipped = std::filesystem::path(VANTREL_SOURCE_DIR) / "app/distfiles/json";

// One pattern file the shipped configuration can reach: a pattern number at
// one resolution, with the print-mode entries that list it.
struct ShippedPattern {
    int resolution = 0;    // index in para_dpi.json
    std::string printPath; // that resolution's print-mode folder
    int number = 0;
    std::string listedPath; // "PatternPath" as the entries list it
    std::vector<int> entries;
    std::string name;
};

// Cases are named by their name alone in gtest's output.
inline void PrintTo(const ShippedPattern& p, std::ostream* os)
{
    *os << p.name;
}

inline QJsonDocument ReadShippedJson(const char* name)
{
    QFile file(QString::fromStdString((kShipped / name).string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    return QJsonDocument::fromJson(text);
}

// Every pattern number that an entry of the shipped "printModes" lists, at
// every resolution of the shipped resolution list. Read when the tests are
// registered, so that a pattern added to the shipped files is a case of its
// own.
inline std::vector<ShippedPattern> ShippedPatterns()
{
    const QJsonArray modes = ReadShippedJson("para.json").object()["PrintPara"].toObject()["printModes"].toArray();
    const QJsonArray resolutions = ReadShippedJson("para_dpi.json").array();
    std::map<std::tuple<int, int, std::string>, ShippedPattern> found;
    for (int r = 0; r < resolutions.size(); ++r) {
        const std::string printPath = resolutions[r].toObject()["printPath"].toString().toStdString();
        for (int e = 0; e < modes.size(); ++e) {
            for (const QJsonValue item : modes[e].toArray()[1].toArray()) {
                const int number = item.toObject()["PatternNum"].toInt();
                const std::string listed = item.toObject()["PatternPath"].toString().toStdString();
                ShippedPattern& p = found[{r, number, listed}];
                p.resolution = r;
                p.printPath = printPath;
                p.number = number;
                p.listedPath = listed;
                p.entries.push_back(e);
            }
        }
    }
    std::vector<ShippedPattern> out;
    std::set<std::string> names;
    for (auto& f : found) {
        ShippedPattern p = f.second;
        p.name = "dpi" + p.printPath + "_" + std::to_string(p.number);
        while (!names.insert(p.name).second)
            p.name += "_";
        out.push_back(p);
    }
    return out;
}

} // namespace shippedpatterns
