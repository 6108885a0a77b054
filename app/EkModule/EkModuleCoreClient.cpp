/*
 * Loads the module library, obtains its factory and hands out the factory's instances as shared
 * pointers. One process-wide binding record holds library, entry point and factory; Init fills it
 * and Unload empties it, and the static calls reach the factory through it, giving null, false or
 * an empty map while there is none. Instances go back through the factory that is bound when their
 * last owner lets go, so they must be dropped before Unload. Module descriptions arrive as JSON
 * text and are parsed into ModuleInfo.
 */
#include "EkModuleCoreClient.h"

#include "CJsonObject.hpp"
#include "EkStartupTables.h"
#include "EkmDict.h"

#include <vector>

namespace {

// A static inside a function is built on first use, so the name can be set even while other
// globals are still being constructed.
std::string& LibraryName()
{
    static std::string name = "EkModuleCore.dll";
    return name;
}

// Descriptor texts fit in what a module may write.
constexpr std::size_t kInfoBufferSize = 2048;

} // namespace

// Fields whose key is absent keep the value the caller passed in. A JSON array counts as success
// but fills nothing.
bool EkModuleCoreClient::ParseModuleInfo(const std::string& text, ModuleInfo& info)
{
    neb::CJsonObject json;
    if (!json.Parse(text))
        return false;
    if (json.IsArray())
        return true;
    const std::pair<const char*, std::string*> texts[] = {
        {"interface_id", &info.interface_id}, {"interface_version", &info.interface_version},
        {"uid", &info.uid},                   {"version", &info.version},
        {"title", &info.title},               {"build", &info.build},
    };
    for (const auto& [key, field] : texts) {
        std::string value;
        if (json.Get(key, value))
            *field = value;
    }
    int32_t count = 0;
    if (json.Get("ref_count", count))
        info.ref_count = count;
    return true;
}

namespace {

// The length goes in as the buffer's capacity and comes back as the text's size. It is capped at
// the capacity, so a reported 3000 still copies only 2048 bytes.
template <class Fetch>
bool FetchText(Fetch fetch, std::string* text)
{
    std::vector<char> buffer(kInfoBufferSize, 0);
    std::size_t length = buffer.size();
    if (!fetch(buffer.data(), &length))
        return false;
    text->assign(buffer.data(), length < buffer.size() ? length : buffer.size());
    return true;
}

} // namespace

// The process-wide binding record: empty until the first Init; at exit a
// remaining record frees the library without the factory's Fini.
EK_STARTUP_ROW(ModuleCoreBinding) std::unique_ptr<EkModuleCoreClient> g_moduleCoreBinding;

EkModuleCoreClient* EkModuleCoreClient::Binding()
{
    return g_moduleCoreBinding.get();
}

// Takes effect at the next load; a library already loaded stays in use until Unload.
void EkModuleCoreClient::SetLibraryName(const std::string& name)
{
    LibraryName() = name;
}

// Each stage is kept once it succeeds, so a repeated call loads nothing twice and only runs the
// factory's Init again with the new arguments. After a failed load the next call tries again.
bool EkModuleCoreClient::Bind(const std::string& dir, const std::string& logId, bool console)
{
    if (!m_library.isLoaded()) {
        if (m_library.load(LibraryName()))
            m_entry = m_library.function<EkModFactoryFn>("Factory");
    }
    if (m_entry == nullptr)
        return false;
    if (m_factory == nullptr)
        m_factory = m_entry();
    if (m_factory == nullptr)
        return false;
    return m_factory->Init(dir.c_str(), logId.c_str(), console);
}

// Fini must run before the unload, since the factory's code lives in the library. Both pointers
// are cleared because they would otherwise point into unmapped memory.
void EkModuleCoreClient::Unbind()
{
    if (m_factory != nullptr)
        m_factory->Fini();
    m_factory = nullptr;
    m_entry = nullptr;
    m_library.unload();
}

// The record stays in place when Bind fails, so Binding() being non-null does not mean that a
// factory is ready.
bool EkModuleCoreClient::Init(const std::string& dir, const std::string& logId, bool console)
{
    if (!g_moduleCoreBinding)
        g_moduleCoreBinding = std::make_unique<EkModuleCoreClient>();
    return g_moduleCoreBinding->Bind(dir, logId, console);
}

void EkModuleCoreClient::Unload()
{
    if (!g_moduleCoreBinding)
        return;
    g_moduleCoreBinding->Unbind();
    g_moduleCoreBinding.reset();
}

namespace {

EkModuleFactoryInterface* BoundFactory()
{
    return g_moduleCoreBinding ? g_moduleCoreBinding->Factory() : nullptr;
}

std::shared_ptr<IEkModuleInterface> Wrap(IEkModuleInterface* instance)
{
    if (instance == nullptr)
        return nullptr;
    // The deleter looks the factory up at release time instead of capturing it. After Unload it
    // finds none and leaves the instance untouched.
    return std::shared_ptr<IEkModuleInterface>(instance, [](IEkModuleInterface* p) {
        EkModuleCoreClient::ReleaseInterface(p);
    });
}

} // namespace

std::shared_ptr<IEkModuleInterface> EkModuleCoreClient::CreateInterface(const std::string& uid)
{
    EkModuleFactoryInterface* factory = BoundFactory();
    return factory != nullptr ? Wrap(factory->CreateInterface(uid.c_str())) : nullptr;
}

std::shared_ptr<IEkModuleInterface> EkModuleCoreClient::QueryInterface(const std::string& name)
{
    EkModuleFactoryInterface* factory = BoundFactory();
    return factory != nullptr ? Wrap(factory->QueryInterface(name.c_str())) : nullptr;
}

bool EkModuleCoreClient::ReleaseInterface(IEkModuleInterface* instance)
{
    EkModuleFactoryInterface* factory = BoundFactory();
    return factory != nullptr && factory->ReleaseInterface(instance);
}

bool EkModuleCoreClient::GetModuleInfo(const std::string& uid, ModuleInfo& info)
{
    EkModuleFactoryInterface* factory = BoundFactory();
    if (factory == nullptr)
        return false;
    std::string text;
    if (!FetchText([&](char* buf, std::size_t* len) { return factory->GetModuleInfo(uid.c_str(), buf, len); },
                   &text))
        return false;
    return ParseModuleInfo(text, info);
}

// Asks for index 0, 1, 2 and so on until the factory refuses one, which is the only way the loop
// ends. A text that does not parse is skipped, and of two modules with the same uid the later one
// stays.
std::map<std::string, ModuleInfo> EkModuleCoreClient::GetAllModuleInfo()
{
    std::map<std::string, ModuleInfo> all;
    EkModuleFactoryInterface* factory = BoundFactory();
    if (factory == nullptr)
        return all;
    for (std::size_t index = 0;; ++index) {
        std::string text;
        if (!FetchText([&](char* buf, std::size_t* len) { return factory->GetModuleInfoAt(index, buf, len); },
                       &text))
            break;
        ModuleInfo info;
        if (ParseModuleInfo(text, info))
            all[info.uid] = info;
    }
    return all;
}

EkModuleCoreGuard::~EkModuleCoreGuard()
{
    if (m_armed)
        EkModuleCoreClient::Unload();
}

// An empty name creates a new dictionary; any other name is looked up with QueryInterface. A null
// instance passes through the cast as null and so ends in the same null return.
std::shared_ptr<EkmDict> EkmDict::Create(const std::string& instanceName)
{
    std::shared_ptr<IEkModuleInterface> instance = instanceName.empty()
                                                       ? EkModuleCoreClient::CreateInterface("core.dict")
                                                       : EkModuleCoreClient::QueryInterface(instanceName);
    auto* dict = dynamic_cast<IEkModDict*>(instance.get());
    if (dict == nullptr)
        return nullptr;  // an instance that is no dictionary goes back with `instance`
    // The aliasing constructor shares ownership with `instance` while pointing at its dictionary
    // side, so the instance is released once, through Wrap's deleter, when the last holder goes.
    return std::shared_ptr<EkmDict>(new EkmDict(std::shared_ptr<IEkModDict>(instance, dict)));
}
