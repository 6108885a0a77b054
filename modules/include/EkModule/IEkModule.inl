// The glue of a module library: the bodies of IEkModule, the library's live
// set, pool and instance-id generator, and the seven exports. A module
// library compiles it once, in one source file, after defining:
//   EK_MODULE_CLASS    the module class (derived from IEkModule through the
//                      module's own interface, default-constructible)
//   EK_MODULE_UID      the module uid ("core.dict")
//   EK_MODULE_TITLE    the module title (UTF-8)
//   EK_MODULE_VERSION  the module version ("1.0.0")
// and optionally EK_MODULE_INIT_HOOK(), run by every module_init after the
// once-only part (a module that binds the module core does it there).
//
// A released instance waits in the pool for reuse and is destroyed only when
// the library is unloaded; live instances are never destroyed by the glue.

#if !defined(EK_MODULE_CLASS) || !defined(EK_MODULE_UID) || !defined(EK_MODULE_TITLE) || !defined(EK_MODULE_VERSION)
#error "define EK_MODULE_CLASS, EK_MODULE_UID, EK_MODULE_TITLE and EK_MODULE_VERSION before including IEkModule.inl"
#endif

#include "EkModule/EkModLog.h"
#include "EkModule/IEkModule.h"
#include "EkModule/ModuleInfoJson.h"

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

// Ids count milliseconds from this moment (2010-11-04 01:42:54.657 UTC).
constexpr std::int64_t kIdEpochMs = 1288834974657LL;

struct EkModuleGlueState {
    std::mutex lock; // guards live and pool; never held with idLock
    std::set<IEkModule*> live;
    std::set<IEkModule*> pool;

    std::mutex idLock;
    // The clocks are read once, when the library is loaded, so that later
    // changes of the system clock do not move the ids.
    const std::int64_t steadyAtLoadNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count();
    const std::int64_t wallAtLoadMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count();
    std::int64_t lastTimestamp = -1;
    std::int64_t workerId = 0;
    std::int64_t datacenterId = 0;
    std::int64_t sequence = 0;

    std::once_flag initOnce;

    ~EkModuleGlueState()
    {
        // Nobody can reach a pooled instance any more; a live one may still be
        // held by a client and is left alone.
        for (IEkModule* instance : pool)
            delete instance;
    }

    std::int64_t NowMs() const
    {
        const std::int64_t steadyNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count();
        return wallAtLoadMs + (steadyNs - steadyAtLoadNs) / 1000000;
    }
};

EkModuleGlueState& EkGlue()
{
    static EkModuleGlueState state;
    return state;
}

// Built when the library is loaded, so the clock readings are the load time.
[[maybe_unused]] const EkModuleGlueState& g_ekGlueAtLoad = EkGlue();

} // namespace

namespace {
const EkModuleGlueOps kEkModuleGlueOps{&IEkModule::ReleaseInstance, &IEkModule::FindInstance, &IEkModule::CallMethod};
} // namespace

IEkModule::IEkModule() : m_glue(&kEkModuleGlueOps) {}

bool IEkModule::CallMethod(IEkModule* instance, const char* method, const IEkModDict* in, IEkModDict* out)
{
    if (method == nullptr)
        return false;
    const auto it = instance->m_methods.find(method);
    if (it == instance->m_methods.end()) {
        EKMOD_LOG(::ekmodlog::WARNING, "IEkModule::Call", "IEkModule::Call '{}' not found", method);
        return false;
    }
    return it->second(in, out);
}

void IEkModule::InitIdGenerator()
{
    EkModuleGlueState& g = EkGlue();
    const auto steadyNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    std::minstd_rand random(static_cast<std::uint32_t>(steadyNs));
    std::lock_guard<std::mutex> guard(g.idLock);
    g.workerId = static_cast<std::int64_t>(random() % 32);
    g.datacenterId = static_cast<std::int64_t>(random() % 32);
}

std::int64_t IEkModule::NextInstanceId()
{
    EkModuleGlueState& g = EkGlue();
    std::lock_guard<std::mutex> guard(g.idLock);
    std::int64_t now = g.NowMs();
    if (now == g.lastTimestamp) {
        g.sequence = (g.sequence + 1) & 4095;
        if (g.sequence == 0) {
            // 4096 ids spent in this millisecond: wait for the next one.
            while (now <= g.lastTimestamp) {
                std::this_thread::yield();
                now = g.NowMs();
            }
        }
    } else {
        g.sequence = 0;
    }
    g.lastTimestamp = now;
    return ((now - kIdEpochMs) << 22) | (g.datacenterId << 17) | (g.workerId << 12) | g.sequence;
}

void IEkModule::RegisterInstance(IEkModule* instance)
{
    const std::int64_t id = NextInstanceId();
    instance->m_name = fmt::format("{}_iid-{}", instance->Uid(), id);
    EkModuleGlueState& g = EkGlue();
    std::lock_guard<std::mutex> guard(g.lock);
    g.live.insert(instance);
}

IEkModuleInterface* IEkModule::CreateInstance()
{
    EkModuleGlueState& g = EkGlue();
    IEkModule* instance = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        if (!g.pool.empty()) {
            instance = *g.pool.begin();
            g.pool.erase(g.pool.begin());
        }
    }
    if (instance != nullptr) {
        instance->Reset();
        instance->m_refCount = 1;
    } else {
        instance = new EK_MODULE_CLASS();
    }
    RegisterInstance(instance);
    return instance;
}

std::uint64_t IEkModule::ReleaseInstance(IEkModule* instance)
{
    if (instance == nullptr)
        return 0;
    if (instance->m_refCount > 1)
        return --instance->m_refCount;
    instance->m_refCount = 0;
    EkModuleGlueState& g = EkGlue();
    std::lock_guard<std::mutex> guard(g.lock);
    if (g.live.erase(instance) != 0)
        g.pool.insert(instance);
    return 0;
}

IEkModuleInterface* IEkModule::FindInstance(const char* name)
{
    if (name == nullptr)
        return nullptr;
    EkModuleGlueState& g = EkGlue();
    std::lock_guard<std::mutex> guard(g.lock);
    for (IEkModule* instance : g.live) {
        if (std::strcmp(instance->Name(), name) == 0) {
            instance->AddRef();
            return instance;
        }
    }
    return nullptr;
}

std::uint64_t IEkModule::InstanceCount()
{
    EkModuleGlueState& g = EkGlue();
    std::lock_guard<std::mutex> guard(g.lock);
    return g.live.size();
}

// The seven exports. None lets an exception out: a failure becomes the
// function's plain result.

EK_EXPORT_C IEkModuleInterface* interface_create()
{
    try {
        return IEkModule::CreateInstance();
    } catch (...) {
        return nullptr;
    }
}

EK_EXPORT_C IEkModuleInterface* interface_query(const char* name)
{
    if (name == nullptr)
        return nullptr;
    try {
        return IEkModule::FindInstance(name);
    } catch (...) {
        return nullptr;
    }
}

EK_EXPORT_C bool interface_release(IEkModuleInterface* instance)
{
    if (instance == nullptr)
        return false;
    try {
        return instance->Release() == 0;
    } catch (...) {
        return false;
    }
}

EK_EXPORT_C int module_init()
{
    try {
        std::call_once(EkGlue().initOnce, [] { IEkModule::InitIdGenerator(); });
#ifdef EK_MODULE_INIT_HOOK
        EK_MODULE_INIT_HOOK();
#endif
    } catch (...) {
    }
    return 0;
}

EK_EXPORT_C int module_exit()
{
    return 0;
}

EK_EXPORT_C std::uint64_t module_status()
{
    try {
        return IEkModule::InstanceCount();
    } catch (...) {
        return 0;
    }
}

EK_EXPORT_C int module_info(char* buf, std::size_t size, std::size_t* len)
{
    if (buf == nullptr || size == 0 || len == nullptr)
        return 0;
    try {
        ModuleInfo info;
        info.interface_id = ekmod::kInterfaceId;
        info.interface_version = ekmod::kInterfaceVersion;
        info.uid = EK_MODULE_UID;
        info.version = EK_MODULE_VERSION;
        info.title = EK_MODULE_TITLE;
        info.build = ekmod::kBuildStamp;
        info.ref_count = static_cast<std::int32_t>(IEkModule::InstanceCount());
        const std::string text = ekmod::ModuleInfoToModuleText(info);
        if (text.size() < size) {
            std::memcpy(buf, text.data(), text.size());
            buf[text.size()] = '\0';
            *len = text.size();
        } else {
            std::memcpy(buf, text.data(), size);
            *len = size;
        }
    } catch (...) {
    }
    return 0;
}
