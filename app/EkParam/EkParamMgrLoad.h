#pragma once
// The parameter definitions file ("json/params/all_params.json") and the
// small readers it is read with. EkParamMgr::LoadParamsFile is defined beside
// these.
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace neb {
class CJsonObject;
}

// What loads the translations of the parameter texts: after each successful
// load the definitions loader hands it "json/params/all_params_lang.json"
// (its result does not matter). The model knows no translator; start-up
// installs the program's (installParamTranslation, AppStartup.h). Until one
// is installed, or after an empty one, nothing is loaded.
using EkParamTextsLoader = std::function<bool(std::string path)>;
void SetParamTextsLoader(EkParamTextsLoader loader);

// Names of the "DataType" key and their codes; built once, only read.
extern const std::map<QString, int> ParamDataTypeNames;

namespace db_param {

class DataBaseMgr {
public:
    static DataBaseMgr& GetInstance();
    virtual ~DataBaseMgr();

    // The code of a "DataType" name, or -1 when ParamDataTypeNames lacks it.
    int GetDataType(const QString& name);

private:
    DataBaseMgr();
};

} // namespace db_param

// When the key holds a number, out becomes it as an int (fractions cut off);
// otherwise out is left as it was.
void ReadJsonIntVariant(const neb::CJsonObject& object, const std::string& key, QVariant& out);
// When the key holds an array, out becomes its string elements in order
// (other elements skipped); otherwise out is left as it was.
void ReadJsonStringList(const neb::CJsonObject& object, const std::string& key, std::vector<std::string>& out);
// When the text is a JSON array, out becomes its number elements as int32.
void ReadJsonIntArray(const QString& text, std::vector<int>& out);
// Exactly two numbers are copied, anything else gives 1, 1.
void ReadJsonIntPair(const QString& text, int out[2]);
// Exactly four numbers are copied, anything else gives 0, 0, 1, 1.
void ReadJsonIntQuad(const QString& text, int out[4]);
