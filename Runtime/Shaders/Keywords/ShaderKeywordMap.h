#pragma once
// Keyword maps hand out keyword bit indices: one process-wide map of global
// keywords (0-255) and one local map per shader (256-319). Indices are dense,
// in order of first addition, and never change once handed out.
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/Shaders/Keywords/ShaderKeywordSet.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"

// Stored keyword types.
enum ShaderKeywordType
{
    kShaderKeywordRequested = 1, // stored as kShaderKeywordOnDemand
    kShaderKeywordBuiltin = 2,
    kShaderKeywordDeclared = 6,
    kShaderKeywordBuiltinExtra = 10,
    kShaderKeywordOnDemand = 16,
};

class ShaderKeywordMap
{
public:
    struct Entry
    {
        int32_t index;
        int32_t type;
    };

    ShaderKeywordMap(int firstIndex, int endIndex);
    virtual ~ShaderKeywordMap();

    virtual int GetOrCreate(const char* name) { return Add(name, kShaderKeywordRequested); }
    // The keyword's index; -1 when the map is full (the refused keyword gets no bit).
    virtual int Add(const char* name, int type);
    virtual int Find(const char* name) const;
    // Null, or 0, for an index no keyword of this map holds.
    virtual const char* GetName(int index) const;
    virtual int GetType(int index) const;
    virtual void Resize(int count);

    int GetFirstIndex() const { return m_FirstIndex; }
    int GetEndIndex() const { return m_EndIndex; }
    int GetCount() const { return int(m_Keywords.size()); }
    const ShaderKeywordSet& GetMask() const { return m_Mask; }
    // Names in name order.
    std::vector<const char*> GetNames() const;

protected:
    struct NameLess
    {
        bool operator()(const char* a, const char* b) const;
    };
    // Adds without reporting; -1 when full.
    int AddUnreported(const char* name, int type);
    void ReportFull(const char* kind, const char* name) const;
    void RebuildMask();

    std::map<const char*, Entry, NameLess> m_Keywords;
    ShaderKeywordSet m_Mask;
    int32_t m_FirstIndex;
    int32_t m_EndIndex;

private:
    ShaderKeywordMap(const ShaderKeywordMap&) = delete;
    ShaderKeywordMap& operator=(const ShaderKeywordMap&) = delete;
};

class ShaderGlobalKeywordMap : public ShaderKeywordMap
{
public:
    enum { kCapacity = 256 };
    ShaderGlobalKeywordMap() : ShaderKeywordMap(0, kCapacity) {}

    int Add(const char* name, int type) override;
    int Find(const char* name) const override;
    const char* GetName(int index) const override;
    int GetType(int index) const override;
    void Resize(int count) override;

private:
    mutable ReadWriteSpinLock m_Lock;
};

class ShaderLocalKeywordMap : public ShaderKeywordMap
{
public:
    enum { kFirst = 256, kCapacity = 64 };
    ShaderLocalKeywordMap() : ShaderKeywordMap(kFirst, kFirst + kCapacity) {}
    int Add(const char* name, int type) override;
};

// The process-wide map, with the built-in keywords at fixed indices.
ShaderGlobalKeywordMap& GetGlobalKeywordMap();

// Indices of built-in global keywords the engine addresses directly.
enum BuiltinShaderKeyword
{
    kKeywordSpot = 0,
    kKeywordDirectional = 1,
    kKeywordLightmapOn = 11,
    kKeywordLightProbeSH = 16,
    kKeywordFogLinear = 17,
    kKeywordInstancingOn = 25,
    kKeywordProceduralInstancingOn = 26,
    kKeywordLODFadeCrossfade = 24,
    kKeywordETC1ExternalAlpha = 28,
    kBuiltinShaderKeywordCount = 33
};

// One shader's keywords: its local map, then the global map.
struct ShaderKeywordSpace
{
    ShaderGlobalKeywordMap* global;
    ShaderLocalKeywordMap local;

    explicit ShaderKeywordSpace(ShaderGlobalKeywordMap& globalMap) : global(&globalMap) {}
    ShaderKeywordSpace() : global(&GetGlobalKeywordMap()) {}

    // Local first; an unknown name becomes a new global keyword. -1 when unknown and refused.
    int Lookup(const char* name) const;
};
