#include "Platform/ScriptRuntime/InternalCalls.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "Platform/ScriptRuntime/Exception.h"

namespace sr
{
namespace
{
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<std::string, const void*>& Registry()
{
    static std::unordered_map<std::string, const void*> registry;
    return registry;
}
}

void RegisterInternalCall(const char* name, const void* function)
{
    if (name == nullptr)
        return;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry()[name] = function;
}

const void* ResolveInternalCall(const char* signature)
{
    if (signature == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto& registry = Registry();
    std::string key(signature);
    auto it = registry.find(key);
    if (it != registry.end())
        return it->second;
    size_t paren = key.find('(');
    if (paren == std::string::npos)
        return nullptr;
    key.resize(paren);
    it = registry.find(key);
    return it != registry.end() ? it->second : nullptr;
}

const void* ResolveInternalCallOrRaise(const char* signature)
{
    const void* function = ResolveInternalCall(signature);
    if (function == nullptr)
        Raise<System::MissingMethodException>((std::string("Internal call not found: ") + (signature ? signature : "(null)")).c_str());
    return function;
}
}
