#pragma once
// The registry through which ahead-of-time compiled job code finds engine
// functions by name: every internal call registered with the script runtime,
// plus the entry through which compiled job code reports an exception.
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/Containers/String.h"

// The name under which compiled job code finds the exception handler.
extern const char* const kJobCompilerAbortFunctionName;

struct JobCompilerFunctionNameHash
{
    uint32_t operator()(const core::string& name) const;
};

class JobCompilerService
{
public:
    explicit JobCompilerService(MemLabelId label);
    ~JobCompilerService();

    static void OnInternalCallRegistered(const char* name, const void* function);

    // Null when the name is not registered.
    const void* Find(const char* name) const;
    size_t GetFunctionCount() const { return functionTable.size(); }

private:
    void Add(const char* name, const void* function);

    // Name -> native function, keys hashed with xxHash32 over the characters.
    core::hash_map<core::string, const void*, JobCompilerFunctionNameHash> functionTable;
    MemLabelId m_Label;
};

JobCompilerService* GetJobCompilerService();
