/*
 * Hands out keyword bit indices by name and finds them again by name or by index. The base map
 * does the storage and the numbering without locking; the global map puts a spin lock around the
 * calls it overrides, and the local map adds only its own report when full. The built-in keywords
 * enter the global map in table order when that map is first asked for, which gives them indices 0
 * to 32. A shader's keyword space resolves a name in its local map first and then in the global
 * map, which creates the keyword if it is new.
 */
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"

#include <cstring>
#include <string>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"

// Compares the characters and not the pointers, so a caller's temporary string finds the copy
// stored in the map.
bool ShaderKeywordMap::NameLess::operator()(const char* a, const char* b) const
{
    return std::strcmp(a, b) < 0;
}

ShaderKeywordMap::ShaderKeywordMap(int firstIndex, int endIndex) : m_FirstIndex(firstIndex), m_EndIndex(endIndex)
{
    RebuildMask();
}

ShaderKeywordMap::~ShaderKeywordMap()
{
    // The map owns the name copies made in AddUnreported; the cast is needed because the key type
    // is a const pointer.
    for (auto& keyword : m_Keywords)
        SEDGE_FREE(kMemShader, const_cast<char*>(keyword.first));
}

void ShaderKeywordMap::RebuildMask()
{
    // The mask covers the whole range the map may hand out, whether used or not: bits 256 to 319
    // for a local map of default size.
    m_Mask.Reset();
    for (int i = m_FirstIndex; i < m_EndIndex; ++i)
        m_Mask.Enable(i);
}

int ShaderKeywordMap::AddUnreported(const char* name, int type)
{
    if (name == nullptr)
        return -1;
    auto found = m_Keywords.find(name);
    if (found != m_Keywords.end())
    {
        // A keyword first seen through a request is upgraded once it is declared. Its index stays,
        // so sets that already hold the bit remain valid.
        if (type == kShaderKeywordDeclared && found->second.type == kShaderKeywordOnDemand)
            found->second.type = kShaderKeywordDeclared;
        return found->second.index;
    }
    // No keyword is ever erased, so the count gives the next free index: a local map with three
    // keywords hands out 259.
    int index = m_FirstIndex + int(m_Keywords.size());
    if (index >= m_EndIndex)
        return -1;
    // The key has to outlive the caller's string, so the map keeps its own copy, terminator
    // included.
    size_t length = std::strlen(name);
    char* copy = static_cast<char*>(SEDGE_MALLOC(kMemShader, length + 1));
    std::memcpy(copy, name, length + 1);
    m_Keywords.emplace(copy, Entry{index, type == kShaderKeywordRequested ? int32_t(kShaderKeywordOnDemand) : type});
    return index;
}

int ShaderKeywordMap::Add(const char* name, int type)
{
    return AddUnreported(name, type);
}

void ShaderKeywordMap::ReportFull(const char* kind, const char* name) const
{
    // The refused keyword gets no index: sharing the last one would switch
    // another keyword's variants.
    std::string message = FormatText("Maximum number (%i) of shader %s keywords exceeded, keyword %s will be ignored.\n"
                                     "You will have to delete some shaders or make them use less keywords.\n"
                                     "Keywords used in project now:",
        m_EndIndex - m_FirstIndex, kind, name ? name : "").c_str();
    for (const auto& keyword : m_Keywords)
    {
        message += ' ';
        message += keyword.first;
    }
    LogMessageOnce(core::string(message.c_str()), kError);
}

int ShaderKeywordMap::Find(const char* name) const
{
    if (name == nullptr)
        return -1;
    auto found = m_Keywords.find(name);
    return found == m_Keywords.end() ? -1 : found->second.index;
}

const char* ShaderKeywordMap::GetName(int index) const
{
    if (index < m_FirstIndex || index >= m_EndIndex)
        return nullptr;
    // The map is ordered by name, so finding a name by index is a linear walk.
    for (const auto& keyword : m_Keywords)
        if (keyword.second.index == index)
            return keyword.first;
    return nullptr;
}

int ShaderKeywordMap::GetType(int index) const
{
    if (index < m_FirstIndex || index >= m_EndIndex)
        return 0;
    for (const auto& keyword : m_Keywords)
        if (keyword.second.index == index)
            return keyword.second.type;
    return 0;
}

void ShaderKeywordMap::Resize(int count)
{
    // Keywords already added keep their entries and indices; only the range changes. A negative
    // count gives an empty range.
    m_EndIndex = m_FirstIndex + (count < 0 ? 0 : count);
    RebuildMask();
}

std::vector<const char*> ShaderKeywordMap::GetNames() const
{
    std::vector<const char*> names;
    names.reserve(m_Keywords.size());
    for (const auto& keyword : m_Keywords)
        names.push_back(keyword.first);
    return names;
}

int ShaderGlobalKeywordMap::Add(const char* name, int type)
{
    // One write lock spans the search and the insertion, so two threads adding the same name get
    // the same index. The base methods called under it take no lock of their own.
    ReadWriteSpinLock::AutoWriteLock lock(m_Lock);
    int index = AddUnreported(name, type);
    if (index < 0 && name != nullptr)
        ReportFull("global", name);
    return index;
}

int ShaderGlobalKeywordMap::Find(const char* name) const
{
    ReadWriteSpinLock::AutoReadLock lock(m_Lock);
    return ShaderKeywordMap::Find(name);
}

const char* ShaderGlobalKeywordMap::GetName(int index) const
{
    ReadWriteSpinLock::AutoReadLock lock(m_Lock);
    return ShaderKeywordMap::GetName(index);
}

int ShaderGlobalKeywordMap::GetType(int index) const
{
    ReadWriteSpinLock::AutoReadLock lock(m_Lock);
    return ShaderKeywordMap::GetType(index);
}

void ShaderGlobalKeywordMap::Resize(int count)
{
    ReadWriteSpinLock::AutoWriteLock lock(m_Lock);
    ShaderKeywordMap::Resize(count);
}

int ShaderLocalKeywordMap::Add(const char* name, int type)
{
    int index = AddUnreported(name, type);
    if (index < 0 && name != nullptr)
        ReportFull("local", name);
    return index;
}

namespace
{
struct BuiltinKeyword
{
    const char* name;
    int type;
};
// The position in this table is the keyword's index, so the order must agree with
// BuiltinShaderKeyword: LIGHTMAP_ON is entry 11 and INSTANCING_ON entry 25.
const BuiltinKeyword kBuiltinKeywords[kBuiltinShaderKeywordCount] = {
    {"SPOT", 2}, {"DIRECTIONAL", 2}, {"DIRECTIONAL_COOKIE", 2}, {"POINT", 2}, {"POINT_COOKIE", 2},
    {"SHADOWS_DEPTH", 2}, {"SHADOWS_SCREEN", 2}, {"SHADOWS_CUBE", 2}, {"SHADOWS_SOFT", 2},
    {"SHADOWS_SPLIT_SPHERES", 2}, {"SHADOWS_SINGLE_CASCADE", 2}, {"LIGHTMAP_ON", 10},
    {"DIRLIGHTMAP_COMBINED", 10}, {"DYNAMICLIGHTMAP_ON", 10}, {"LIGHTMAP_SHADOW_MIXING", 10},
    {"SHADOWS_SHADOWMASK", 10}, {"LIGHTPROBE_SH", 2}, {"FOG_LINEAR", 10}, {"FOG_EXP", 10}, {"FOG_EXP2", 10},
    {"_EMISSION", 2}, {"VERTEXLIGHT_ON", 2}, {"SOFTPARTICLES_ON", 2}, {"SEDGE_HDR_ON", 2},
    {"LOD_FADE_CROSSFADE", 2}, {"INSTANCING_ON", 10}, {"PROCEDURAL_INSTANCING_ON", 10},
    {"SEDGE_SINGLE_PASS_STEREO", 10}, {"ETC1_EXTERNAL_ALPHA", 2}, {"STEREO_INSTANCING_ON", 10},
    {"STEREO_MULTIVIEW_ON", 10}, {"STEREO_CUBEMAP_RENDER_ON", 10}, {"EDITOR_VISUALIZATION", 2},
};
}

ShaderGlobalKeywordMap& GetGlobalKeywordMap()
{
    // Built on first use (static initialisation at the latest), before other threads exist.
    static ShaderGlobalKeywordMap* map = [] {
        ShaderGlobalKeywordMap* created = new ShaderGlobalKeywordMap();
        for (const BuiltinKeyword& keyword : kBuiltinKeywords)
            created->Add(keyword.name, keyword.type);
        return created;
    }();
    return *map;
}

namespace
{
// Registers the built-ins during static initialisation so their indices are fixed.
struct GlobalKeywordStartup
{
    GlobalKeywordStartup() { GetGlobalKeywordMap(); }
} s_GlobalKeywordStartup;
}

int ShaderKeywordSpace::Lookup(const char* name) const
{
    int index = local.Find(name);
    if (index != -1)
        return index;
    // The global map is reached through a pointer, so this const method can still add a keyword to
    // it, even when the caller only wants to test a name.
    return global->Add(name, kShaderKeywordRequested);
}
