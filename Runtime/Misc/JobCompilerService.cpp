#include "Runtime/Misc/JobCompilerService.h"

#include <xxhash.h>

#include "Runtime/Jobs/ScriptJobs.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Utilities/RuntimeStatic.h"

const char* const kJobCompilerAbortFunctionName = "sedge_jobcompiler_abort";

namespace
{
RuntimeStatic<JobCompilerService> s_JobCompilerService(kMemManager, 16, "Managers", "JobCompilerService");
}

uint32_t JobCompilerFunctionNameHash::operator()(const core::string& name) const
{
    return XXH32(name.data(), name.size(), 0x8F37154Bu);
}

JobCompilerService::JobCompilerService(MemLabelId label) : functionTable(label), m_Label(label)
{
    RegisterInternalCallHook(&JobCompilerService::OnInternalCallRegistered);
    Add(kJobCompilerAbortFunctionName, reinterpret_cast<const void*>(&ThrowFromCompiledJob));
}

JobCompilerService::~JobCompilerService()
{
    UnregisterInternalCallHook(&JobCompilerService::OnInternalCallRegistered);
}

void JobCompilerService::Add(const char* name, const void* function)
{
    functionTable[core::string(name, m_Label)] = function;
}

void JobCompilerService::OnInternalCallRegistered(const char* name, const void* function)
{
    if (JobCompilerService* service = s_JobCompilerService.Get())
        service->Add(name, function);
}

const void* JobCompilerService::Find(const char* name) const
{
    auto it = functionTable.find(core::string(name, kMemTempAlloc));
    return it == functionTable.end() ? nullptr : it->second;
}

JobCompilerService* GetJobCompilerService()
{
    return s_JobCompilerService.Get();
}
