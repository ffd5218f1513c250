#pragma once
// A list of shader variants (a pass type and keywords per variant, grouped by
// shader) that warming up draws once each with an invisible triangle, so the
// device makes their programs and states before a frame first needs them.
#include <cstdint>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Shaders/SerializedShader.h"

class DynamicVBO;
class Shader;
struct ShaderPass;
struct ShaderPassContext;

class ShaderVariantCollection : public NamedObject
{
    DECLARE_OBJECT_CLASS(ShaderVariantCollection, NamedObject)
public:
    // Pass types are the passes' light-mode indices; 15 and above match no pass.
    enum { kPassTypeCount = 15 };

    struct VariantInfo
    {
        // Space-separated keyword names, resolved in the shader's keyword space when warming up.
        core::string keywords;
        int32_t passType = 0;
        static const char* GetTypeString() { return "VariantInfo"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer);
    };
    struct ShaderInfo
    {
        dynamic_array<VariantInfo> variants = dynamic_array<VariantInfo>(kMemShader);
        static const char* GetTypeString() { return "ShaderInfo"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer);
    };
    typedef SerializedMap<PPtr<Shader>, ShaderInfo> ShaderMap;

    ShaderVariantCollection(MemLabelId label, ObjectCreationMode mode);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void Reset() override;

    // Draws every listed variant once; an already warmed collection only again when forced.
    void WarmUp(bool force);
    bool IsWarmedUp() const { return m_WarmedUp; }

    // Adds a variant (kept in shader order); false when the shader already lists it.
    bool AddVariant(PPtr<Shader> shader, int32_t passType, const char* keywords);
    void Clear() { m_Shaders.entries.clear(); }
    const ShaderMap& GetShaders() const { return m_Shaders; }

private:
    ShaderMap m_Shaders;
    bool m_WarmedUp = false;
};

// Called for each pass a listed variant names, with its keywords in the context.
typedef bool (*WarmUpPassCallback)(Shader& shader, ShaderPass& pass, ShaderPassContext& context, DynamicVBO* vbo);

// Every variant of every listed shader that resolves and has a runtime form: the
// normal passes of its pass type in the subshaders within the global LOD limit.
void WarmUpVariantPasses(const ShaderVariantCollection& collection, WarmUpPassCallback callback, DynamicVBO* vbo);

// Applies the pass with the shader's defaults and draws the released chunk of
// `vbo` (instanced passes once per instance-count step); false when the pass
// cannot be applied.
bool WarmUpPass(Shader& shader, ShaderPass& pass, ShaderPassContext& context, DynamicVBO* vbo);
