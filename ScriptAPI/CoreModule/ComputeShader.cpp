/*
 * Finds a compute kernel's index by handing the shader object and the name to an engine internal
 * call, and registers the class with that method.
 */
#include "ScriptAPI/CoreModule/ComputeShader.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<int32_t (*)(ScriptObjectPtr, System::String*)> s_FindKernel("SedgeEngine.ComputeShader::FindKernel(System.String)");
}

int32_t ComputeShader::FindKernel(System::String* name) { return s_FindKernel()(this, name); }

void RegisterComputeShader(sr::Image* image)
{
    sr::DefineClass<ComputeShader, Object>(image, "SedgeEngine", "ComputeShader")
        .Method<&ComputeShader::FindKernel>("FindKernel", {"name"});
}
}
