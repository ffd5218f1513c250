/*
 * Keeps a list of shader variants ordered by shader instance ID and draws them ahead of use.
 * WarmUp opens a device frame if none is open, writes one triangle into the dynamic vertex buffer
 * and starts WarmUpVariantPasses, which turns each listed pass type and keyword text into matching
 * passes and a keyword set. WarmUpPass then applies each pass and draws that same chunk again, so
 * the chunk has to be filled and released before the walk. The keywords reach it through a
 * ShaderPassContext shared by the whole walk.
 */
#include "Runtime/Shaders/GpuPrograms/ShaderVariantCollection.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// Position, normal, tangent, colour and the first two texture coordinates: 60 bytes a vertex.
StaticVertexFormat s_WarmUpVertexFormat(63u);
// Has to match the format above: 12 + 12 + 16 + 4 + 8 + 8 = 60 bytes, or 180 for the triangle.
const uint32_t kWarmUpVertexStride = 60;
const uint32_t kWarmUpVertexCount = 3;

// The keywords the shader or the engine knows; others can select no variant and
// are left out rather than added to the engine-wide map.
void ResolveKeywords(const ShaderKeywordSpace& space, const core::string& text, ShaderKeywordSet& set)
{
    set.Reset();
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(' ', start);
        if (end == core::string::npos)
            end = text.size();
        // Repeated, leading or trailing spaces give empty pieces, which are skipped: "A  B"
        // enables just A and B if both are known.
        if (end > start)
        {
            const std::string name(text.c_str() + start, end - start);
            // The shader's own keywords are searched first, so a name found in both maps selects
            // the local one.
            int index = space.local.Find(name.c_str());
            if (index == -1)
                index = space.global->Find(name.c_str());
            if (index >= 0)
                set.Enable(index);
        }
        start = end + 1;
    }
}
}

template<class TransferFunction>
void ShaderVariantCollection::VariantInfo::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(keywords, "keywords");
    transfer.Transfer(passType, "passType");
}

template<class TransferFunction>
void ShaderVariantCollection::ShaderInfo::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(variants, "variants");
}

template<class TransferFunction>
void ShaderVariantCollection::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Shaders, "m_Shaders");
}

IMPLEMENT_OBJECT_CLASS(ShaderVariantCollection, kClassShaderVariantCollection)
IMPLEMENT_OBJECT_SERIALIZE(ShaderVariantCollection)

ShaderVariantCollection::ShaderVariantCollection(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

// Clears the flag too, so the next WarmUp runs unforced; Clear empties the list but leaves the
// flag as it was.
void ShaderVariantCollection::Reset()
{
    Super::Reset();
    m_Shaders.entries.clear();
    m_WarmedUp = false;
}

// Refuses a null shader as well as a duplicate. Keywords are compared as text, so "A B" and "B A"
// count as two variants. The pass type is stored unchecked; WarmUpVariantPasses skips values out
// of range.
bool ShaderVariantCollection::AddVariant(PPtr<Shader> shader, int32_t passType, const char* keywords)
{
    const int32_t id = shader.GetInstanceID();
    if (id == 0)
        return false;
    auto& entries = m_Shaders.entries;
    auto at = std::lower_bound(entries.begin(), entries.end(), id,
        [](const SerializedPair<PPtr<Shader>, ShaderInfo>& e, int32_t key) { return e.first.GetInstanceID() < key; });
    // Inserting at the first ID not below the new one keeps the order the search depends on. The
    // iterator is taken from insert because the old one may no longer be valid.
    if (at == entries.end() || at->first.GetInstanceID() != id)
    {
        SerializedPair<PPtr<Shader>, ShaderInfo> entry;
        entry.first = shader;
        at = entries.insert(at, std::move(entry));
    }
    const core::string text(keywords ? keywords : "");
    for (const VariantInfo& v : at->second.variants)
        if (v.passType == passType && v.keywords == text)
            return false;
    VariantInfo variant;
    variant.keywords = text;
    variant.passType = passType;
    at->second.variants.push_back(variant);
    return true;
}

void WarmUpVariantPasses(const ShaderVariantCollection& collection, WarmUpPassCallback callback, DynamicVBO* vbo)
{
    ShaderPassContext context(kMemTempAlloc, *GlobalShaderPassContext);
    const int32_t maximumLOD = Shader::GetGlobalMaximumLOD();
    std::vector<ShaderPass*> passes;
    for (const auto& entry : collection.GetShaders().entries)
    {
        Shader* shader = entry.first.Get();
        ShaderImpl* impl = shader ? shader->GetShaderImpl() : nullptr;
        if (impl == nullptr)
            continue;
        for (const ShaderVariantCollection::VariantInfo& variant : entry.second.variants)
        {
            if (variant.passType < 0 || variant.passType >= ShaderVariantCollection::kPassTypeCount)
                continue;
            passes.clear();
            for (SubShader& sub : impl->subShaders)
            {
                if (sub.lod > maximumLOD)
                    continue;
                for (ShaderPass& pass : sub.passes)
                    if (pass.lightModeIndex == variant.passType && pass.type == kSerializedPassNormal)
                        passes.push_back(&pass);
            }
            ShaderKeywordSet keywords;
            ResolveKeywords(shader->GetLocalKeywordMap(), variant.keywords, keywords);
            for (ShaderPass* pass : passes)
            {
                // Set again for every pass, since the callback gets the context by reference and
                // may change it. Its result is ignored, so a pass that cannot be applied does not
                // stop the walk.
                context.keywords = keywords;
                callback(*shader, *pass, context, vbo);
            }
        }
    }
}

bool WarmUpPass(Shader& shader, ShaderPass& pass, ShaderPassContext& context, DynamicVBO* vbo)
{
    GfxDevice& device = MainGfxDevice();
    ShaderImpl* impl = shader.GetShaderImpl();
    const ShaderSubProgram* variants[kProgramSlotCount];
    const int channels = ApplyPass(device, pass, 0, impl ? impl->defaultProperties : nullptr, context,
        context.keywords, variants, &shader);
    // The result of ApplyPass is a mask of vertex channels, or -1 when it fails. Without a chunk
    // there is nothing to draw, and applying the pass is the whole job.
    if (channels == -1 || vbo == nullptr)
        return channels != -1;
    MeshVertexFormat* format = s_WarmUpVertexFormat.GetFormat();
    VertexDeclaration* declaration = format ? format->GetVertexDeclaration(device, uint32_t(channels)) : nullptr;

    if (context.keywords.IsEnabled(kKeywordInstancingOn) && pass.hasInstancingVariant && UsesRoundedInstanceCounts())
    {
        const GpuProgramParameters* stages[kShaderTypeCount] = {};
        for (int slot = 1; slot < kProgramSlotCount && slot - 1 < kShaderTypeCount; ++slot)
            if (variants[slot] != nullptr && variants[slot]->program)
                stages[slot - 1] = variants[slot]->program->GetParameters();
        InstancingBatcher batcher;
        batcher.Prepare(stages);
        if (batcher.FillDefaultInstance())
        {
            const uint32_t n = batcher.GetMaxInstanceCount();
            // Steps through the counts 32, 64 and so on, ending at the maximum itself: 70 gives
            // draws of 32, 64 and 70, and 0 gives none. The 64-bit counter keeps n + 32 from
            // wrapping for a very large n.
            for (uint64_t k = 32; k < uint64_t(n) + 32; k += 32)
            {
                device.ReplaceConstantBufferBindings(nullptr, nullptr, 0, int32_t(std::min<uint64_t>(n, k)));
                vbo->DrawChunk(declaration);
            }
        }
        device.ReplaceConstantBufferBindings(nullptr, nullptr, 0, 0);
        return true;
    }
    vbo->DrawChunk(declaration);
    return true;
}

void ShaderVariantCollection::WarmUp(bool force)
{
    if (m_WarmedUp && !force)
        return;
    // Set before the early returns, so a call with an empty list or no device also counts, and
    // later calls return at once unless forced or after Reset.
    m_WarmedUp = true;
    if (m_Shaders.entries.empty() || !HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    const bool beganFrame = device.GetFrameStats().insideFrame == 0;
    if (beganFrame)
    {
        device.BeginFrame();
        if (!device.IsValidState())
        {
            device.EndFrame();
            return;
        }
    }
    DynamicVBO* vbo = nullptr;
    if (device.GetRenderer() != kGfxRendererNull)
    {
        vbo = &device.GetOrCreateDynamicVBO();
        void* vertices = nullptr;
        if (vbo->GetChunk(kWarmUpVertexStride, kWarmUpVertexCount, 0, 0, kPrimitiveTriangles, &vertices, nullptr) &&
            vertices != nullptr)
        {
            // The three corners get the same zeroed data, which leaves the triangle without area.
            std::memset(vertices, 0, kWarmUpVertexStride * kWarmUpVertexCount);
            vbo->ReleaseChunk(kWarmUpVertexCount, 0);
        }
        else
            vbo = nullptr;
    }
    {
        DeviceMatrixScope matrices(device);
        LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f);
        // Without a chunk, as on the null renderer, no pass is even applied.
        if (vbo != nullptr)
            WarmUpVariantPasses(*this, &WarmUpPass, vbo);
    }
    if (beganFrame)
        device.EndFrame();
}
