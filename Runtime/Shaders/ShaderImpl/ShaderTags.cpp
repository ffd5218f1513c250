/*
 * Keeps a process-wide table from tag text to small integer ids, and maps a shader's light-mode
 * tag to a light-mode index. Start-up texts are registered first and in a fixed order, because the
 * BuiltinTag constants and the light-mode id table depend on the ids they receive. Later texts get
 * the next free id under a reader-writer lock, and no entry is removed while the registry lives.
 */
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"

namespace
{
int CompareIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        unsigned char ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'A' && ca <= 'Z')
            ca = ca - 'A' + 'a';
        if (cb >= 'A' && cb <= 'Z')
            cb = cb - 'A' + 'a';
        // Equal bytes that are 0 mean both texts ended together, giving 0. A prefix sorts first:
        // "VERTEX" against "VERTEXLM" compares 0 with 'l'.
        if (ca != cb || ca == 0)
            return int(ca) - int(cb);
    }
}

struct CaseInsensitiveLess
{
    bool operator()(const char* a, const char* b) const { return CompareIgnoringCase(a, b) < 0; }
};

// The order fixes the ids, so new texts belong at the end. The first 18 take 0 to 17, "ALWAYS"
// takes 18, "VERTEX" finds "Vertex" and stays 4, and "FORWARDBASE" takes 19.
const char* const kStartupTags[] = {
    "<invalid>", "LIGHTMODE", "SHADOWCASTER", "SHADOWCOLLECTOR", "Vertex", "VertexLM", "VertexLMRGBM", "true",
    "QUEUE", "REQUIREOPTIONS", "FORCENOSHADOWCASTING", "IGNOREPROJECTOR", "SHADOWSUPPORT", "PASSFLAGS",
    "RenderType", "DisableBatching", "LodFading", "RenderPipeline",
    // Light-mode values; those already present keep their ids.
    "ALWAYS", "VERTEX", "VERTEXLM", "VERTEXLMRGBM", "FORWARDBASE", "FORWARDADD", "PREPASSBASE", "PREPASSFINAL",
    "SHADOWCASTER", "SHADOWCOLLECTOR", "DEFERRED", "META", "MOTIONVECTORS", "NEVEREXECUTED", "SRPDEFAULTUNLIT",
};

struct TagRegistry
{
    // Keys are heap copies owned by the registry and freed in its destructor.
    std::map<const char*, int32_t, CaseInsensitiveLess> ids;
    ReadWriteSpinLock lock;

    TagRegistry()
    {
        for (const char* text : kStartupTags)
            Register(text);
    }
    ~TagRegistry()
    {
        for (auto& entry : ids)
            SEDGE_FREE(kMemShader, const_cast<char*>(entry.first));
    }

    int32_t Register(const char* text)
    {
        {
            // The scope ends the read lock before the write lock is taken; holding both would
            // block this thread on itself.
            ReadWriteSpinLock::AutoReadLock read(lock);
            auto found = ids.find(text);
            if (found != ids.end())
                return found->second;
        }
        size_t length = std::strlen(text);
        char* copy = static_cast<char*>(SEDGE_MALLOC(kMemShader, length + 1));
        std::memcpy(copy, text, length + 1);
        ReadWriteSpinLock::AutoWriteLock write(lock);
        // Another thread may have added the same text between the two locks, so search again and
        // drop the copy if it did.
        auto found = ids.find(text);
        if (found != ids.end())
        {
            SEDGE_FREE(kMemShader, copy);
            return found->second;
        }
        // Ids stay dense and unique because entries are never erased.
        int32_t id = int32_t(ids.size());
        ids.emplace(copy, id);
        return id;
    }
};

TagRegistry& Registry()
{
    // Built on first use, so static initialisers elsewhere can ask for tags in any order.
    static TagRegistry registry;
    return registry;
}

// Registers the start-up table during static initialisation so its ids are fixed.
struct TagStartup
{
    TagStartup() { Registry(); }
} s_TagStartup;
}

namespace ShaderTags
{
const int32_t kLightModeValueIDs[kLightModeCount] = {18, 4, 5, 6, 19, 20, 21, 22, 2, 3, 23, 24, 25, 26, 27};

int32_t GetTagID(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    return Registry().Register(text);
}

std::string GetTagName(int32_t id)
{
    // The table holds "<invalid>" for id 0, but callers get an empty string.
    if (id == 0)
        return std::string();
    TagRegistry& registry = Registry();
    ReadWriteSpinLock::AutoReadLock read(registry.lock);
    // The map is keyed by text, so finding an id takes a linear scan.
    for (const auto& entry : registry.ids)
        if (entry.second == id)
            return entry.first;
    return "<unknown tag>";
}
}

int GetLightModeIndex(const ShaderTagMap& tags, int defaultIndex)
{
    auto found = tags.find(ShaderTags::kLightMode);
    if (found == tags.end())
        return defaultIndex;
    // Searches by value id: "FORWARDBASE" has id 19, found at index 4.
    for (int i = 0; i < ShaderTags::kLightModeCount; ++i)
        if (ShaderTags::kLightModeValueIDs[i] == found->second)
            return i;
    return ShaderTags::kLightModeNeverExecuted;
}
