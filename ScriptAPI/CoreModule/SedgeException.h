#pragma once
// The engine's script exception: an engine operation reported failure to script code.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
struct SedgeException : System::SystemException
{
    static constexpr int32_t kResult = static_cast<int32_t>(0x80004003u);

    SedgeException() { _HResult = kResult; }
    explicit SedgeException(System::String* message, System::Exception* inner = nullptr)
        : System::SystemException(message, inner)
    {
        _HResult = kResult;
    }
};
}
