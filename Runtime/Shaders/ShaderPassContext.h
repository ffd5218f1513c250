#pragma once
// What a pass is applied with besides the material: the enabled keywords, a sheet
// of global shader values and the stencil switch.
#include <cstdint>

#include "Runtime/Shaders/Keywords/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/RuntimeStatic.h"

// Pass-context flag: the camera renders omni-directional stereo (a world-position texture is made).
constexpr uint32_t kPassFlagOmniDirectionalStereo = 1u << 31;

struct ShaderPassContext
{
    ShaderKeywordSet keywords;
    ShaderPropertySheet properties;
    // True: applying a pass sets its full stencil state; false: only the reference value.
    bool applyPassStencil;
    // Per-frame switches the camera sets for the passes it draws (kPassFlag*).
    uint32_t flags = 0;

    explicit ShaderPassContext(MemLabelId label) : properties(label), applyPassStencil(true) {}
    ShaderPassContext(MemLabelId label, const ShaderPassContext& other) : properties(label) { CopyFrom(other); }

    void CopyFrom(const ShaderPassContext& other)
    {
        keywords = other.keywords;
        properties.CopyFrom(other.properties);
        applyPassStencil = other.applyPassStencil;
        flags = other.flags;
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
