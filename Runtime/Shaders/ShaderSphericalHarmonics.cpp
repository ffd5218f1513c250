// ReadSHShaderConstants reads a property sheet: it lives with the sheets, since the
// math library does not link the graphics library.
#include "Runtime/Math/SphericalHarmonicsL2.h"

#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

static_assert(int(kShaderVecSHAr) == int(kFirstSHBuiltinVectorIndex) && int(kShaderVecSHC) == int(kFirstSHBuiltinVectorIndex) + int(kSHC));

void ReadSHShaderConstants(const ShaderPropertySheet* sheet, Vector4f out[kSHShaderConstantCount])
{
    for (int i = 0; i < kSHShaderConstantCount; ++i)
        out[i] = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    out[kSHC].w = 1.0f;
    if (sheet == nullptr)
        return;
    for (int i = sheet->GetKindBegin(kShaderPropVector), end = sheet->GetKindEnd(kShaderPropVector); i < end; ++i)
    {
        const FastPropertyName name = sheet->GetName(i);
        if (!name.IsBuiltinVector())
            continue;
        const int slot = name.BuiltinIndex() - kFirstSHBuiltinVectorIndex;
        if (slot >= 0 && slot < kSHShaderConstantCount)
            out[slot] = sheet->GetVector(i);
    }
}
