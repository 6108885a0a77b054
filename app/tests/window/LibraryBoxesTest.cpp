// The boxes that tell a library the console cannot load, in each of the
// console's languages: titled as an error and worded in the console's
// language, with the loader's own words (which file, which name) after
// them. They said "Error" and the loader's English alone in every language.
#include "EkBandweave.h"
#include "EkNetworkLibrary.h"
#include "MyQTranslator.h"

#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char kMissingFolder[] = "/nonexistent-vantrel-folder";

struct Box {
    std::string title;
    std::string text;
    plat::MessageIcon icon;
};

struct Language {
    const char* qm;
    const char* title;
    const char* network;   // the console's words before the loader's
    const char* bandweave;
};

const Language kLanguages[] = {
    {":/zh_cn.qm", "错误", "无法加载网络库：\n", "无法加载打印格式库：\n"},
    {":/en_us.qm", "Error", "Cannot load the network library:\n", "Cannot load the print format library:\n"},
    {":/zh_hk.qm", "錯誤", "無法載入網絡庫：\n", "無法載入打印格式庫：\n"},
};

TEST(LibraryBoxes, ALibraryThatCannotBeLoadedIsToldInTheConsolesLanguage)
{
    // Its first use registers the compiled translations.
    MyQTranslator::GetInstance();
    const std::string network = std::string(kMissingFolder) + "/network.120.x64.so";
    const std::string bandweave = std::string(kMissingFolder) + "/Bandweave.120.x64.so";
    const std::wstring networkPath(network.begin(), network.end());
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.qm);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QString::fromLatin1(language.qm)));
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        std::vector<Box> shown;
        plat::setMessageBoxSink([&](const std::string& title, const std::string& text, plat::MessageIcon icon) {
            shown.push_back({title, text, icon});
        });
        LoadNetworkLibrary(networkPath.c_str());
        EXPECT_FALSE(LoadBandweaveLibrary(bandweave.c_str()));
        plat::setMessageBoxSink({});
        QCoreApplication::removeTranslator(&translator);

        const struct {
            const char* what;
            const char* words;
            const std::string& file;
        } expected[] = {{"network", language.network, network}, {"bandweave", language.bandweave, bandweave}};
        ASSERT_EQ(shown.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(expected[i].what);
            EXPECT_EQ(shown[i].title, language.title);
            EXPECT_EQ(shown[i].icon, plat::MessageIcon::Warning);
            EXPECT_EQ(shown[i].text.rfind(expected[i].words, 0), 0u) << shown[i].text;
            EXPECT_NE(shown[i].text.find(expected[i].file), std::string::npos)
                << "the loader's words name the file: " << shown[i].text;
        }
    }
    EXPECT_FALSE(IsNetworkLibraryBound());
    EXPECT_FALSE(IsBandweaveLibraryBound());
}

} // namespace
