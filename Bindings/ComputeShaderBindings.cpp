#include "Bindings/ComputeShaderBindings.h"

#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace
{
// "SedgeEngine.ComputeShader::FindKernel": (shader, name string) -> kernel index;
// a name no kernel has raises ArgumentException (the engine has logged it too).
int32_t ComputeShader_FindKernel(ScriptingObjectPtr self, System::String* name)
{
    ComputeShader& shader = SelfOrRaise<ComputeShader>(self);
    const core::string text = MarshalledString(name).ToCore();
    const int32_t kernel = shader.FindKernel(FastPropertyName::PropertyToID(text.c_str()));
    if (kernel < 0)
        RaiseArgumentException("Kernel '%s' not found.", text.c_str());
    return kernel;
}
}

void RegisterBindings_SedgeEngine_ComputeShader()
{
    AddInternalCall("SedgeEngine.ComputeShader::FindKernel", &ComputeShader_FindKernel);
}
