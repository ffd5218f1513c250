/*
 * Gives shader property names integer ids that can be compared and stored in place of text. A
 * built-in name gets a kind mask combined with its table index, and other names get consecutive
 * counter values from a shared registry. SetName tries the registry under a read lock and takes
 * the write lock only to add a name, while GetName decodes the id back to text. Names set before
 * the registry exists are queued and resolved by InitializePropertyNameRegistry.
 */
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

#include <atomic>
#include <cstring>
#include <map>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/CRC32.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
const char kNoninit[] = "<noninit>";

struct NameLess
{
    // Compares text, not addresses; otherwise equal names at two addresses would get two ids.
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

struct PropertyNameRegistry
{
    PropertyNameRegistry() : idToName(kMemShader) {}

    // Owns its keys, which are heap copies freed at clean-up. Built-in names are entered here too
    // once they have been used.
    std::map<const char*, int32_t, NameLess> nameToId;
    // Indexed by counter id and grown together with nextId. It borrows the map's strings, so they
    // must not be freed through it.
    dynamic_array<const char*> idToName;
    uint32_t nextId = 0;
    ReadWriteSpinLock lock;
};

std::atomic<PropertyNameRegistry*> s_Registry{nullptr};

// Requests made by static initialisers before the registry exists. Only static
// construction touches this, before any other thread runs.
struct PendingName
{
    // Object and text are held by pointer until the queue is drained, so both have to exist until
    // then.
    FastPropertyName* target;
    const char* name;
};
enum { kMaxPendingNames = 500 };
PendingName s_Pending[kMaxPendingNames];
int s_PendingCount = 0;
int s_PendingDropped = 0;

RegisterRuntimeInitializeAndCleanup s_RegistryInitializer(
    [](void*) { InitializePropertyNameRegistry(); }, [](void*) { CleanupPropertyNameRegistry(); });

// The matrix parameter table is not consulted, so sedge_ObjectToWorld gets a counter id, while
// sedge_MatrixV is found as matrix property 1.
bool FindBuiltin(const char* name, int32_t& outId)
{
    int index;
    if (GetBuiltinVectorPropertyIndex(name, index))
        outId = int32_t(FastPropertyName::kBuiltinVectorMask | uint32_t(index));
    else if (GetBuiltinMatrixPropertyIndex(name, index))
        outId = int32_t(FastPropertyName::kBuiltinMatrixMask | uint32_t(index));
    else if (GetBuiltinTexturePropertyIndex(name, index))
        outId = int32_t(FastPropertyName::kBuiltinTextureMask | uint32_t(index));
    else
        return false;
    return true;
}
}

void FastPropertyName::SetName(const char* name)
{
    PropertyNameRegistry* registry = s_Registry.load(std::memory_order_acquire);
    if (registry == nullptr)
    {
        index = -1;
        if (s_PendingCount < kMaxPendingNames)
            s_Pending[s_PendingCount++] = {this, name};
        else
            ++s_PendingDropped;
        return;
    }

    // A null text is no name.
    if (name == nullptr || std::strcmp(name, kNoninit) == 0)
    {
        index = -1;
        return;
    }

    {
        ReadWriteSpinLock::AutoReadLock readLock(registry->lock);
        auto it = registry->nameToId.find(name);
        if (it != registry->nameToId.end())
        {
            index = it->second;
            return;
        }
    }

    int32_t id = -1;
    const bool builtin = FindBuiltin(name, id);

    const size_t length = std::strlen(name);
    // The map keeps the pointer, so it needs a copy that outlives the caller's text. Allocating
    // before the write lock keeps the locked part short.
    char* copy = static_cast<char*>(SEDGE_MALLOC(kMemShader, length + 1));
    std::memcpy(copy, name, length + 1);

    ReadWriteSpinLock::AutoWriteLock writeLock(registry->lock);
    // Tests again and inserts in one step, since another thread may have added the name after the
    // read lock was released.
    auto inserted = registry->nameToId.try_emplace(copy, builtin ? id : int32_t(registry->nextId));
    if (!inserted.second)
    {
        // Another thread registered it meanwhile: its id stands, no counter value is used.
        SEDGE_FREE(kMemShader, copy);
        index = inserted.first->second;
        return;
    }
    if (!builtin)
    {
        id = int32_t(registry->nextId++);
        registry->idToName.push_back(copy);
    }
    index = id;
}

// An id made from an alias gives the canonical name: _World2Shadow1 comes back as
// sedge_WorldToShadow1. Text of a counter id belongs to the registry and lasts until clean-up.
const char* FastPropertyName::GetName() const
{
    // Tested before the kind bits are looked at, because -1 has every bit set.
    if (index == -1)
        return kNoninit;
    const uint32_t kind = uint32_t(index) & kKindMask;
    const int builtinIndex = BuiltinIndex();
    if (kind == kBuiltinVectorMask)
        return GetBuiltinVectorPropertyName(builtinIndex);
    if (kind == kBuiltinMatrixMask)
        return GetBuiltinMatrixPropertyName(builtinIndex);
    if (kind == kBuiltinTextureMask)
        return GetBuiltinTexturePropertyName(builtinIndex);

    PropertyNameRegistry* registry = s_Registry.load(std::memory_order_acquire);
    if (registry == nullptr)
        return kNoninit;
    ReadWriteSpinLock::AutoReadLock readLock(registry->lock);
    return size_t(index) < registry->idToName.size() ? registry->idToName[size_t(index)] : kNoninit;
}

int32_t FastPropertyName::PropertyToID(const char* name)
{
    FastPropertyName n;
    n.SetName(name);
    return n.index;
}

uint32_t GetPropertyNameHash(const char* name)
{
    if (name == nullptr)
        name = "";
    // Keeps the low 28 bits, so 0xF2345678 becomes 0x02345678.
    return Crc32Compute(name, std::strlen(name)) & 0x0FFFFFFFu;
}

// Hashes every registered name under the read lock, so the cost grows with the registry. If
// several names share the hash, the last in strcmp order wins.
FastPropertyName FastPropertyName::FindByNameHash(uint32_t hash)
{
    FastPropertyName result;
    PropertyNameRegistry* registry = s_Registry.load(std::memory_order_acquire);
    if (registry == nullptr)
        return result;
    ReadWriteSpinLock::AutoReadLock readLock(registry->lock);
    for (const auto& entry : registry->nameToId)
        if (GetPropertyNameHash(entry.first) == hash)
            result.index = entry.second;
    return result;
}

void InitializePropertyNameRegistry()
{
    if (s_Registry.load(std::memory_order_acquire) != nullptr)
        return;
    InitializeBuiltinShaderParamNames();
    // Published before the names are set below; with no registry, SetName would only queue them
    // again. Release pairs with the acquire loads, so other threads see a fully constructed
    // object.
    s_Registry.store(SEDGE_NEW(PropertyNameRegistry, kMemShader)(), std::memory_order_release);

    FastPropertyName empty;
    empty.SetName("");

    const int pendingCount = s_PendingCount;
    s_PendingCount = 0;
    // Runs in request order, so for an object queued twice the later name stands.
    for (int i = 0; i < pendingCount; ++i)
        s_Pending[i].target->SetName(s_Pending[i].name);
    if (s_PendingDropped != 0)
    {
        ErrorStringMsg("%d shader property names were requested before start-up beyond the first %d and stay unset.",
            s_PendingDropped, int(kMaxPendingNames));
        s_PendingDropped = 0;
    }
}

void CleanupPropertyNameRegistry()
{
    // Detaches the registry first, so a second call finds null and returns. Built-in ids still
    // resolve to names afterwards, counter ids no longer do.
    PropertyNameRegistry* registry = s_Registry.exchange(nullptr, std::memory_order_acq_rel);
    if (registry == nullptr)
        return;
    for (auto& entry : registry->nameToId)
        SEDGE_FREE(kMemShader, const_cast<char*>(entry.first));
    registry->nameToId.clear();
    SEDGE_DELETE(registry, kMemShader);
}
