// What every selector bound to a parameter offers, with the shipped
// definitions and term file, in each language: the selectors are found
// through the parameters' own editors once the whole window (print page,
// calibration page, 高级设置 with its UV lamp page) is built, so a selector
// bound later without an entry here fails too.
#include "MainWindowTestEnv.h"

#include "EkParam.h"
#include "EkParamSingleWidget.h"
#include "MyQTranslator.h"

#include <QComboBox>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The values each selector must offer, in order, worked out from the code
// that reads the parameter.
const std::map<std::string, std::vector<int>> kOffered = {
    // Soften level: percent 100, 67, 33 of the soft share (250, 200, 167 in
    // the interleaved mode) for 0, 1, 2; any other level makes no template,
    // 3 being "none".
    {"print.soft.level", {0, 1, 2, 3}},
    // Soften mode: 1 ramps along the normal curve, 2 takes the share above
    // half the range with one interleaved template, 3 the custom percent;
    // any other mode (0) ramps straight.
    {"print.soft.type", {0, 1, 2, 3}},
    // Round-bottle split: 1, 2, 3 print 1/2, 1/4, 1/8 of the cover range;
    // any other value (0, the definitions' own) the whole range.
    {"round.bottle.split", {0, 1, 2, 3}},
    // Flatbed mode: 2 makes the two-station task on a type-3 machine.
    {"flatbed.mode", {0, 1, 2}},
    // Paper type p picks the calibration rows 2p, 2p + 1 and entry p of the
    // step bases: the four papers the calibration page lists.
    {"print.paper.type", {0, 1, 2, 3}},
    // 0 one way, 1 both ways.
    {"print.dir", {0, 1}},
    // 0 every head, then each head by number.
    {"print.head.sel", {0, 1, 2, 3, 4}},
    // An index into the three speed values of the print settings.
    {"print.speed", {0, 1, 2}},
    {"print.highpass", {0, 1}},
    {"format.uv.enable", {0, 1}},
    {"print.config", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    // Ink percents: the mask tiles' steps, 100 unmasked.
    {"print.inkPercent.white", {25, 50, 75, 100}},
    {"print.inkPercent.gloss.oil", {25, 50, 75, 100}},
    {"print.inkPercent.gloss2.oil", {25, 50, 75, 100}},
    // 0 colour first, 1 white first, 2 both at once.
    {"white.color.order", {0, 1, 2}},
    {"print.start.reset", {0, 1}},
    // 0 skips blank, 1 does not.
    {"print.jump.empty", {0, 1}},
    {"print.jump.empty.x", {0, 1}},
    {"head.overlap.soft", {0, 1}},
    {"head.overlap.mode", {0, 1}},
    // The four resolutions of the print settings.
    {"print.resolution", {0, 1, 2, 3}},
    {"adv.cylinder", {0, 1}},
    {"nozzle.type.h1", {0, 1, 2, 3}},
    {"nozzle.type.h2", {0, 1, 2, 3}},
    {"nozzle.type.h3", {0, 1, 2, 3}},
    {"nozzle.type.h4", {0, 1, 2, 3}},
    {"one.button.print", {0, 1}},
};

struct Language {
    const char* code;
    // The texts of the soften and split selectors, in the order above.
    std::map<std::string, std::vector<std::string>> named;
};

const Language kLanguages[] = {
    {"zh_cn",
     {{"print.soft.level", {"强", "中", "弱", "关闭"}},
      {"print.soft.type", {"直线", "曲线", "交织", "自定义"}},
      {"round.bottle.split", {"不分段", "2段", "4段", "8段"}}}},
    {"en_us",
     {{"print.soft.level", {"Strong", "Medium", "Weak", "Off"}},
      {"print.soft.type", {"Linear", "Curve", "Interleaved", "Custom"}},
      {"round.bottle.split", {"No split", "2 parts", "4 parts", "8 parts"}}}},
    {"zh_hk",
     {{"print.soft.level", {"強", "中", "弱", "關閉"}},
      {"print.soft.type", {"直線", "曲線", "交織", "自訂"}},
      {"round.bottle.split", {"不分段", "2段", "4段", "8段"}}}},
};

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
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        translator.SetLang(language.code);
        ASSERT_TRUE(translator.load(QStringLiteral(":/%1.qm").arg(QLatin1String(language.code))));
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
        for (const auto& [uid, values] : kOffered)
            expected.insert(uid);
        EXPECT_EQ(bound, expected) << "a selector bound to a parameter without an entry here, or an entry unbound";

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
                if (std::string(language.code) == "en_us") {
                    EXPECT_FALSE(HasHan(box->itemText(i))) << "untranslated: " << texts.back();
                }
            }
            const auto want = kOffered.find(uid);
            if (want != kOffered.end()) {
                EXPECT_EQ(values, want->second);
            }
            EXPECT_EQ(distinct.size(), texts.size()) << "two items read alike";
            const auto named = language.named.find(uid);
            if (named != language.named.end()) {
                EXPECT_EQ(texts, named->second);
            }
        }

        window.reset();
        QCoreApplication::removeTranslator(&translator);
        translator.SetLang(std::string());
    }
}
