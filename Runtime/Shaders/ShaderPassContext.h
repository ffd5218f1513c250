#pragma once
// What a pass is applied with besides the material: the enabled keywords, a sheet
// of global shader values and the stencil switch.
#include "Runtime/Shaders/Keywords/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/RuntimeStatic.h"

struct ShaderPassContext
{
    ShaderKeywordSet keywords;
    ShaderPropertySheet properties;
    // True: applying a pass sets its full stencil state; false: only the reference value.
    bool applyPassStencil;

    explicit ShaderPassContext(MemLabelId label) : properties(label), applyPassStencil(true) {}
    ShaderPassContext(MemLabelId label, const ShaderPassContext& other) : properties(label) { CopyFrom(other); }

    void CopyFrom(const ShaderPassContext& other)
    {
        keywords = other.keywords;
        properties.CopyFrom(other.properties);
        applyPassStencil = other.applyPassStencil;
    }

    ShaderPassContext(const ShaderPassContext&) = delete;
    ShaderPassContext& operator=(const ShaderPassContext& other)
    {
        CopyFrom(other);
        return *this;
    }
};

// The engine-wide keywords and shader values: exists from the runtime
// initialisers to shutdown.
extern RuntimeStatic<ShaderPassContext> GlobalShaderPassContext;
