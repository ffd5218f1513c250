#pragma once
// SedgeEngine.ComputeShader: a compute shader asset; scripts look its kernels up by name.
#include "ScriptAPI/CoreModule/Object.h"

namespace SedgeEngine
{
struct ComputeShader : Object
{
    // The index of the kernel of that name; ArgumentException when there is none.
    int32_t FindKernel(System::String* name);
};

void RegisterComputeShader(sr::Image* image);
}
