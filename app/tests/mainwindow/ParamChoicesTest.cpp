// What every selector bound to a parameter offers, with the shipped
// definitions and term file, in each language: the selectors are found
// through the parameters' own editors once the whole window (print page,
// calibration page, 高级设置 with its UV lamp page) is built, so a selector
// bound later without an entry here fails too.
#include "MainWindowTestEnv.h"

#include "EkInkTiles.h"
#include "EkParam.h"
#include "EkParamSingleWidget.h"
#include "MyQTranslator.h"

#include <QComboBox>
#include <QDoubleSpinBox>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// What each selector must offer, in order, with its items' texts in
// Simplified Chinese, English and Traditional Chinese: the values worked out
// by hand from the code that reads the parameter, the texts from what each
// value makes that code do.
struct Offer {
    std::vector<int> values;
    Texts zhCn, enUs, zhHk;
};

const Texts kOffOn[3] = {{"关闭", "开启"}, {"Off", "On"}, {"關閉", "開啟"}};
const Texts kPercents = {"10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%", "100%"};
const Texts kNozzleTypes[3] = {{"未设置", "类型1", "类型2", "类型3"},
                               {"Not set", "Type 1", "Type 2", "Type 3"},
                               {"未設定", "類型1", "類型2", "類型3"}};

Offer OffOn() { return {{0, 1}, kOffOn[0], kOffOn[1], kOffOn[2]}; }
// The ink tables hold a tile for 10 % to 90 % and look a percent up by its
// exact value; 100 finds none and prints the channel whole.
Offer InkPercents() { return {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, kPercents, kPercents, kPercents}; }
// The board keeps the head's type number; the console reads none of them.
Offer NozzleTypes() { return {{0, 1, 2, 3}, kNozzleTypes[0], kNozzleTypes[1], kNozzleTypes[2]}; }

const std::map<std::string, Offer> kOffered = {
    // Soften level: percent 100, 67, 33 of the soft share (250, 200, 167 in
    // the interleaved mode) for 0, 1, 2; any other level makes no template,
    // 3 being "none".
    {"print.soft.level", {{0, 1, 2, 3}, {"强", "中", "弱", "关闭"}, {"Strong", "Medium", "Weak", "Off"}, {"強", "中", "弱", "關閉"}}},
    // Soften mode: 1 ramps along the normal curve, 2 takes the share above
    // half the range with one interleaved template, 3 the custom percent;
    // any other mode (0) ramps straight.
    {"print.soft.type",
     {{0, 1, 2, 3}, {"直线", "曲线", "交织", "自定义"}, {"Linear", "Curve", "Interleaved", "Custom"}, {"直線", "曲線", "交織", "自訂"}}},
    // Round-bottle split: 1, 2, 3 print 1/2, 1/4, 1/8 of the cover range;
    // any other value (0, the definitions' own) the whole range.
    {"round.bottle.split",
     {{0, 1, 2, 3}, {"不分段", "2段", "4段", "8段"}, {"No split", "2 parts", "4 parts", "8 parts"}, {"不分段", "2段", "4段", "8段"}}},
    // Flatbed mode: 2 makes the two-station task on a type-3 machine; every
    // other value is the one-flatbed task, so only 0 stands for it.
    {"flatbed.mode", {{0, 2}, {"单台板", "双工位"}, {"Single flatbed", "Both flatbeds in one job"}, {"單台板", "雙台板合併打印"}}},
    // Paper type p picks the calibration rows 2p, 2p + 1 and entry p of the
    // step bases: the four papers the calibration page lists.
    {"print.paper.type",
     {{0, 1, 2, 3},
      {"专用纸01", "专用纸02", "玻璃01", "玻璃02"},
      {"Special paper 01", "Special paper 02", "Glass 01", "Glass 02"},
      {"專用紙01", "專用紙02", "玻璃01", "玻璃02"}}},
    // The record: 0 one way, 1 both ways, 2 one way starting the other way
    // (start direction 1); any other value refuses the print.
    {"print.dir",
     {{0, 1, 2}, {"单向", "双向", "反向"}, {"Unidirectional", "Bidirectional", "Reversed"}, {"單向", "雙向", "反向"}}},
    // A mask of heads, bit i for head i, as the record, the swath threads
    // and the soften templates read it; print start tells the board the
    // same heads; 0 every head.
    {"print.head.sel",
     {{0, 1, 2, 4, 8},
      {"全部喷头", "喷头1", "喷头2", "喷头3", "喷头4"},
      {"All heads", "Head 1", "Head 2", "Head 3", "Head 4"},
      {"全部噴頭", "噴頭1", "噴頭2", "噴頭3", "噴頭4"}}},
    // An index into the three speed values of each resolution (and into the
    // bidirectional values).
    {"print.speed", {{0, 1, 2}, {"一档", "二档", "三档"}, {"Speed 1", "Speed 2", "Speed 3"}, {"一檔", "二檔", "三檔"}}},
    // The print task converts lines when it is not 0.
    {"print.highpass", OffOn()},
    // The record opens the UV window when it is not 0.
    {"format.uv.enable", OffOn()},
    // The configuration index tells 0, 1, 5, 7, 11, 12, 13 and 15 apart
    // (every other value prints as 0); each is offered under the name of
    // the print mode it selects: 0 the four-colour modes (by the head
    // choice), 1 entry 3, the others their own entry.
    {"print.config",
     {{0, 1, 5, 7, 11, 12, 13, 15},
      {"四色", "四色双头拼接", "彩色+白", "彩色+白+光油", "四色高速", "十六色", "四色高精度", "四色单向精细"},
      {"4-color", "4-color joined heads", "Color + white", "Color + white + varnish", "4-color fast", "16-color",
       "4-color fine", "4-color unidirectional fine"},
      {"四色", "四色雙頭拼接", "彩色+白", "彩色+白+光油", "四色高速", "十六色", "四色高精度", "四色單向精細"}}},
    {"print.inkPercent.white", InkPercents()},
    {"print.inkPercent.gloss.oil", InkPercents()},
    {"print.inkPercent.gloss2.oil", InkPercents()},
    // 0 colour first, 1 white first (the file read backwards, the varnish
    // blanked), 2 both at once (read backwards, the varnish reduced).
    {"white.color.order",
     {{0, 1, 2},
      {"先彩后白", "先白后彩", "白彩同时"},
      {"Color then white", "White then color", "White with color"},
      {"先彩後白", "先白後彩", "白彩同時"}}},
    // The swath thread resets the table when it is 1.
    {"print.start.reset", {{0, 1}, {"不复位", "复位"}, {"No reset", "Reset"}, {"不復位", "復位"}}},
    // 0 skips blank, 1 does not.
    {"print.jump.empty", {{0, 1}, {"开启", "关闭"}, {"On", "Off"}, {"開啟", "關閉"}}},
    {"print.jump.empty.x", {{0, 1}, {"开启", "关闭"}, {"On", "Off"}, {"開啟", "關閉"}}},
    // Above 0 the overlap zone keeps its whole cover.
    {"head.overlap.soft", OffOn()},
    // 0 lets the Y resolution decide the overlap, any other value forces it.
    {"head.overlap.mode", {{0, 1}, {"自动", "强制重叠"}, {"Automatic", "Force overlap"}, {"自動", "強制重疊"}}},
    // The four elements of the resolution document.
    {"print.resolution",
     {{0, 1, 2, 3},
      {"分辨率1", "分辨率2", "分辨率3", "分辨率4"},
      {"Resolution 1", "Resolution 2", "Resolution 3", "Resolution 4"},
      {"解像度1", "解像度2", "解像度3", "解像度4"}}},
    // Print start tells the board the cylinder when it is 1.
    {"adv.cylinder", OffOn()},
    {"nozzle.type.h1", NozzleTypes()},
    {"nozzle.type.h2", NozzleTypes()},
    {"nozzle.type.h3", NozzleTypes()},
    {"nozzle.type.h4", NozzleTypes()},
    // Any value but 0 prints a flatbed once it reports ready.
    {"one.button.print", OffOn()},
};

// Parameters of the shipped definitions with options that no window binds
// to a selector: the link type is chosen by the definitions alone.
const std::set<std::string> kUnboundChoices = {"app.network.type"};

const char* const kLanguages[] = {"zh_cn", "en_us", "zh_hk"};

const Texts& TextsIn(const Offer& offer, const std::string& language)
{
    return language == "zh_cn" ? offer.zhCn : language == "en_us" ? offer.enUs : offer.zhHk;
}

bool HasHan(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// The selectors alive now, by the uid they are bound to.
std::multimap<std::string, QComboBox*> BoundSelectors()
{
    std::multimap<std::string, QComboBox*> found;
    for (const auto& [uid, param] : g_paramMgr.GetCurrentBoxParams())
        for (size_t i = 0; i < param->WidgetCount(); ++i) {
            auto* editor = dynamic_cast<EkParamWidgetComboBox*>(param->WidgetAt(i));
            if (editor != nullptr && editor->BoundWidget() != nullptr)
                found.emplace(uid, editor->BoundWidget());
        }
    return found;
}

class ParamChoices : public mwtest::MainWindowTest {};

} // namespace

TEST_F(ParamChoices, EverySelectorOffersEachValueItsReadersTakeInEachLanguage)
{
    MyQTranslator& translator = MyQTranslator::GetInstance();
    for (const char* code : kLanguages) {
        const std::string language = code;
        SCOPED_TRACE(language);
        translator.SetLang(language);
        ASSERT_TRUE(translator.load(QStringLiteral(":/%1.qm").arg(QLatin1String(code))));
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        // Definitions afresh, so that only this window's editors count; the
        // terms after them, as a start loads them.
        ASSERT_TRUE(g_paramMgr.LoadParamsFile("json/params/all_params.json"));
        ASSERT_TRUE(translator.LoadLangFile("json/params/all_params_lang.json"));
        Make();

        const std::multimap<std::string, QComboBox*> selectors = BoundSelectors();
        std::set<std::string> bound;
        for (const auto& [uid, box] : selectors)
            bound.insert(uid);
        std::set<std::string> expected;
        for (const auto& [uid, offer] : kOffered)
            expected.insert(uid);
        EXPECT_EQ(bound, expected) << "a selector bound to a parameter without an entry here, or an entry unbound";
        // Every parameter of the definitions that offers choices has its row
        // here, or is named as one no window binds.
        for (const auto& [uid, param] : g_paramMgr.GetCurrentBoxParams()) {
            if (!param->Options.empty()) {
                EXPECT_TRUE(expected.count(uid) != 0 || kUnboundChoices.count(uid) != 0) << uid << " offers choices";
            }
        }

        for (const auto& [uid, box] : selectors) {
            SCOPED_TRACE(uid);
            std::vector<int> values;
            std::vector<std::string> texts;
            std::set<std::string> distinct;
            for (int i = 0; i < box->count(); ++i) {
                values.push_back(box->itemData(i).toInt());
                texts.push_back(box->itemText(i).toStdString());
                distinct.insert(texts.back());
                EXPECT_FALSE(box->itemText(i).trimmed().isEmpty()) << "item " << i;
                if (language == "en_us") {
                    EXPECT_FALSE(HasHan(box->itemText(i))) << "untranslated: " << texts.back();
                }
            }
            const auto want = kOffered.find(uid);
            if (want != kOffered.end()) {
                EXPECT_EQ(values, want->second.values);
                EXPECT_EQ(texts, TextsIn(want->second, language));
            }
            EXPECT_EQ(distinct.size(), texts.size()) << "two items read alike";
        }

        window.reset();
        QCoreApplication::removeTranslator(&translator);
        translator.SetLang(std::string());
    }
}

// Every amount the ink boxes offer prints reduced as its text says: the
// print task's and the RIP receiver's tables hold a tile for it, and only
// 100 % prints the channel whole.
TEST_F(ParamChoices, EveryInkAmountOfferedHasItsTileInBothReaders)
{
    ASSERT_TRUE(g_paramMgr.LoadParamsFile("json/params/all_params.json"));
    Make();
    const std::multimap<std::string, QComboBox*> selectors = BoundSelectors();
    for (const char* uid : {"print.inkPercent.white", "print.inkPercent.gloss.oil", "print.inkPercent.gloss2.oil"}) {
        SCOPED_TRACE(uid);
        ASSERT_EQ(selectors.count(uid), 1u);
        QComboBox* box = selectors.find(uid)->second;
        ASSERT_GT(box->count(), 0);
        for (int i = 0; i < box->count(); ++i) {
            const int percent = box->itemData(i).toInt();
            SCOPED_TRACE(box->itemText(i).toStdString());
            EXPECT_EQ(box->itemText(i), QStringLiteral("%1%").arg(percent));
            const bool whole = percent == 100;
            EXPECT_EQ(EkInkTiles::Find(EkInkTiles::PrintTaskTable(), percent) == nullptr, whole);
            EXPECT_EQ(EkInkTiles::Find(EkInkTiles::ReceiverTable(), percent) == nullptr, whole);
        }
    }
}

// The number fields take what their readers take, as the forms give them:
// the edge offsets 0 to 2000 mm, the pass counts 1 to 10 (a count below 1
// prints once all the same).
TEST_F(ParamChoices, NumberFieldsTakeTheRangesTheirFormsGive)
{
    ASSERT_TRUE(g_paramMgr.LoadParamsFile("json/params/all_params.json"));
    Make();
    const std::map<std::string, std::pair<double, double>> ranges = {
        {"print.edge.xOffset", {0, 2000}},   {"print.edge.yOffset", {0, 2000}},
        {"print.white.ink.count", {1, 10}},  {"gloss.oil.pass.count", {1, 10}},
        {"gloss2.oil.pass.count", {1, 10}},
    };
    std::set<std::string> seen;
    for (const auto& [uid, param] : g_paramMgr.GetCurrentBoxParams())
        for (size_t i = 0; i < param->WidgetCount(); ++i) {
            auto* editor = dynamic_cast<EkParamWidgetDoubleSpinBox*>(param->WidgetAt(i));
            const auto want = ranges.find(uid);
            if (editor == nullptr || editor->BoundWidget() == nullptr || want == ranges.end())
                continue;
            SCOPED_TRACE(uid);
            seen.insert(uid);
            EXPECT_EQ(editor->BoundWidget()->minimum(), want->second.first);
            EXPECT_EQ(editor->BoundWidget()->maximum(), want->second.second);
        }
    EXPECT_EQ(seen.size(), ranges.size()) << "a field not bound";
}
