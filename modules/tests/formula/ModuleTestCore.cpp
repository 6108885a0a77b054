/*
 * Runs one module core for the whole test program and gives the cases access to it. A global
 * GoogleTest environment enters a temporary folder, initialises the factory there and only then
 * publishes it through Core(). EkmDict::Create builds on Core(), so dictionaries can be had only
 * after that setup has succeeded.
 */
#include "ModuleTestCore.h"

#include "EkmDict.h"
#include "platform/Library.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <memory>

extern "C" EK_EXPORT EkModuleFactoryInterface* Factory();

namespace modtest {
namespace {

class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.path().empty());
        // The folder is entered before Init so that what the core writes relative to the working
        // folder lands in the temporary one.
        m_cwd = std::make_unique<testsupport::WorkingFolder>(m_temp.path());
        EkModuleFactoryInterface* factory = Factory();
        ASSERT_TRUE(factory->Init(VANTREL_DIST_DIR, "modtest", false));
        // The core unloads its modules while the process exits; kept mapped,
        // the leak check at exit can still name what the module pools keep.
        static plat::Library* const pins = [] {
            auto* libs = new plat::Library[2];
            libs[0].load(std::string(VANTREL_DIST_DIR) + "/EkModuleDict.dll");
            libs[1].load(std::string(VANTREL_DIST_DIR) + "/EkModuleEvent.dll");
            return libs;
        }();
        (void)pins;
        s_core = factory;
    }
    void TearDown() override
    {
        // The core is finished while the temporary folder is still current. The pointer is not
        // cleared, so Core() stays non-null afterwards.
        if (s_core != nullptr)
            s_core->Fini();
        m_cwd.reset();
    }

    static EkModuleFactoryInterface* s_core;

private:
    testsupport::TempFolder m_temp{"modtest"};
    std::unique_ptr<testsupport::WorkingFolder> m_cwd;
};

EkModuleFactoryInterface* CoreEnvironment::s_core = nullptr;

// Registered during static initialisation, before the tests run. GoogleTest owns the environment
// and deletes it, so it must not be deleted here.
CoreEnvironment* const g_environment =
    static_cast<CoreEnvironment*>(::testing::AddGlobalTestEnvironment(new CoreEnvironment));

} // namespace

EkModuleFactoryInterface* Core()
{
    return CoreEnvironment::s_core;
}

const std::string& WorkFolder()
{
    // The path is fixed at the first call, which therefore has to come while the environment's
    // folder is current.
    static const std::string folder = std::filesystem::current_path().string();
    return folder;
}

} // namespace modtest

std::shared_ptr<EkmDict> EkmDict::Create(const std::string& instanceName)
{
    EkModuleFactoryInterface* core = modtest::Core();
    if (core == nullptr)
        return nullptr;
    IEkModuleInterface* raw =
        instanceName.empty() ? core->CreateInterface("core.dict") : core->QueryInterface(instanceName.c_str());
    if (raw == nullptr)
        return nullptr;
    // Ownership is taken before the cast, so an instance that is not a dictionary is still
    // released on the early return.
    std::shared_ptr<IEkModuleInterface> instance(raw, [](IEkModuleInterface* p) {
        if (EkModuleFactoryInterface* c = modtest::Core())
            c->ReleaseInterface(p);
    });
    auto* dict = dynamic_cast<IEkModDict*>(raw);
    if (dict == nullptr)
        return nullptr;
    // The aliasing pointer exposes the dictionary interface but shares the count and deleter of
    // the instance.
    return std::shared_ptr<EkmDict>(new EkmDict(std::shared_ptr<IEkModDict>(instance, dict)));
}
