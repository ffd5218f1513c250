#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "Runtime/GfxDevice/GfxDevice.h"

int FindBestVariant(const ShaderProgram& program, const ShaderKeywordSet& keywords,
    const std::vector<ShaderKeywordSet>* failed)
{
    int best = -1;
    int bestScore = INT_MIN;
    for (size_t i = 0; i < program.variants.size(); ++i)
    {
        const ShaderKeywordSet& v = program.variants[i].keywords;
        int score = 0;
        for (int w = 0; w < ShaderKeywordSet::kWordCount; ++w)
            score += __builtin_popcountll(v.words[w] & keywords.words[w]) -
                16 * __builtin_popcountll(v.words[w] & ~keywords.words[w]);
        if (score <= bestScore)
            continue;
        if (failed != nullptr && std::find(failed->begin(), failed->end(), v) != failed->end())
            continue;
        best = int(i);
        bestScore = score;
    }
    return best;
}

namespace
{
bool FirstFloat(const ShaderPropertySheet* sheet, FastPropertyName name, float& out)
{
    if (sheet == nullptr)
        return false;
    int index = sheet->FindPropertyIndex(name, kShaderPropFloat);
    if (index >= 0)
    {
        out = sheet->GetFloat(index);
        return true;
    }
    index = sheet->FindPropertyIndex(name, kShaderPropVector);
    if (index >= 0)
    {
        out = sheet->GetVector(index).x;
        return true;
    }
    return false;
}

int32_t Clamp(float value, int32_t low, int32_t high)
{
    // Truncation toward zero, then the range the device accepts.
    const int32_t v = value != value ? 0 : (value > 1e9f ? high : (value < -1e9f ? low : int32_t(value)));
    return std::clamp(v, low, high);
}
}

float ResolveStateValue(const SerializedShaderFloatValue& value, const ShaderPropertySheet* material,
    const ShaderPropertySheet* global)
{
    if (value.name == -1)
        return value.val;
    float result = 0.0f;
    const FastPropertyName name = FastPropertyName::FromID(value.name);
    if (!FirstFloat(material, name, result))
        FirstFloat(global, name, result);
    return result;
}

void ResolvePassState(const SerializedShaderState& state, const ShaderPropertySheet* material,
    const ShaderPropertySheet* global, ResolvedPassState& out)
{
    auto value = [&](const SerializedShaderFloatValue& v) { return ResolveStateValue(v, material, global); };
    out = ResolvedPassState();
    out.blend.separateBlend = state.rtSeparateBlend ? 1 : 0;
    const int targets = state.rtSeparateBlend ? SerializedShaderState::kRenderTargetCount : 1;
    for (int i = 0; i < targets; ++i)
    {
        const SerializedShaderRTBlendState& b = state.rtBlend[i];
        GfxBlendTarget& t = out.blend.renderTarget[i];
        t.srcBlend = uint8_t(Clamp(value(b.srcBlend), 0, 10));
        t.dstBlend = uint8_t(Clamp(value(b.destBlend), 0, 10));
        t.srcBlendAlpha = uint8_t(Clamp(value(b.srcBlendAlpha), 0, 10));
        t.dstBlendAlpha = uint8_t(Clamp(value(b.destBlendAlpha), 0, 10));
        t.blendOp = uint8_t(Clamp(value(b.blendOp), 0, 35));
        t.blendOpAlpha = uint8_t(Clamp(value(b.blendOpAlpha), 0, 35));
        t.writeMask = uint8_t(Clamp(value(b.colMask), 0, 15));
    }
    out.blend.alphaToMask = value(state.alphaToMask) != 0.0f ? 1 : 0;

    out.depth.depthWrite = value(state.zWrite) != 0.0f ? 1 : 0;
    out.depth.depthFunc = uint8_t(Clamp(value(state.zTest), 0, 8));

    const int32_t cull = Clamp(value(state.culling), 0, 2);
    out.raster.cullMode = cull;
    out.raster.depthBias = Clamp(value(state.offsetUnits), INT_MIN / 2, INT_MAX / 2);
    out.raster.slopeScaledDepthBias = value(state.offsetFactor);
    out.raster.depthClip = Clamp(value(state.zClip), INT_MIN / 2, INT_MAX / 2) > 0 ? 1 : 0;

    out.stencil.readMask = uint8_t(Clamp(value(state.stencilReadMask), INT_MIN / 2, INT_MAX / 2) & 0xFF);
    out.stencil.writeMask = uint8_t(Clamp(value(state.stencilWriteMask), INT_MIN / 2, INT_MAX / 2) & 0xFF);
    auto unset = [](const SerializedStencilOp& op) {
        auto constant = [](const SerializedShaderFloatValue& v, float c) { return v.name == -1 && v.val == c; };
        return constant(op.comp, 8) && constant(op.pass, 0) && constant(op.fail, 0) && constant(op.zFail, 0);
    };
    const SerializedStencilOp* front = &state.stencilOpFront;
    const SerializedStencilOp* back = &state.stencilOpBack;
    if (!unset(state.stencilOp))
    {
        front = cull == kCullFront ? &state.stencilOpFront : &state.stencilOp;
        back = cull == kCullBack ? &state.stencilOpBack : &state.stencilOp;
    }
    auto face = [&](const SerializedStencilOp* op, uint8_t& func, uint8_t& pass, uint8_t& fail, uint8_t& zFail) {
        if (unset(*op))
            return;
        func = uint8_t(Clamp(value(op->comp), 0, 8));
        pass = uint8_t(Clamp(value(op->pass), 0, 7));
        fail = uint8_t(Clamp(value(op->fail), 0, 7));
        zFail = uint8_t(Clamp(value(op->zFail), 0, 7));
        out.stencil.stencilEnable = 1;
    };
    GfxStencilState& s = out.stencil;
    face(front, s.stencilFuncFront, s.stencilPassOpFront, s.stencilFailOpFront, s.stencilZFailOpFront);
    face(back, s.stencilFuncBack, s.stencilPassOpBack, s.stencilFailOpBack, s.stencilZFailOpBack);
    out.stencilRef = Clamp(value(state.stencilRef), INT_MIN / 2, INT_MAX / 2);
}

int ApplyPassStates(GfxDevice& device, const ShaderPass& pass, const ShaderPropertySheet* material,
    const ShaderPropertySheet* global, const ShaderKeywordSet& keywords, bool applyPassStencil,
    const ShaderSubProgram* outVariants[kProgramSlotCount])
{
    device.CountPassApplication();
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
        outVariants[slot] = nullptr;
    if (pass.type != kSerializedPassNormal)
        return -1;
    int vertexIndex = -1;
    for (int slot = 1; slot < kProgramSlotCount; ++slot)
    {
        const ShaderProgram& program = pass.programs[slot];
        if (program.IsEmpty())
            continue;
        const int index = FindBestVariant(program, keywords);
        if (index < 0)
            return -1;
        outVariants[slot] = &program.variants[size_t(index)];
        if (slot == kProgramSlotVertex)
            vertexIndex = index;
    }

    ResolvedPassState resolved;
    ResolvePassState(pass.state, material, global, resolved);
    ShaderPass::DeviceStateCache& cache = pass.stateCache;
    static_assert(sizeof(GfxBlendState) + sizeof(GfxDepthState) + sizeof(GfxRasterState) + sizeof(GfxStencilState) <=
        sizeof(cache.descriptors), "the cache holds the four descriptors");
    unsigned char descriptors[sizeof(cache.descriptors)] = {};
    size_t at = 0;
    for (const std::pair<const void*, size_t>& part : {std::pair<const void*, size_t>(&resolved.blend, sizeof(resolved.blend)),
             {&resolved.depth, sizeof(resolved.depth)}, {&resolved.raster, sizeof(resolved.raster)},
             {&resolved.stencil, sizeof(resolved.stencil)}})
    {
        std::memcpy(descriptors + at, part.first, part.second);
        at += part.second;
    }
    if (cache.device != &device || std::memcmp(cache.descriptors, descriptors, sizeof(descriptors)) != 0)
    {
        cache.device = &device;
        std::memcpy(cache.descriptors, descriptors, sizeof(descriptors));
        cache.objects[0] = device.CreateBlendState(resolved.blend);
        cache.objects[1] = device.CreateDepthState(resolved.depth);
        cache.objects[2] = device.CreateStencilState(resolved.stencil);
        cache.objects[3] = device.CreateRasterState(resolved.raster);
    }
    device.SetBlendState(static_cast<const DeviceBlendState*>(cache.objects[0]));
    device.SetRasterState(static_cast<const DeviceRasterState*>(cache.objects[3]));
    device.SetDepthState(static_cast<const DeviceDepthState*>(cache.objects[1]));
    if (applyPassStencil)
        device.SetStencilState(static_cast<const DeviceStencilState*>(cache.objects[2]), resolved.stencilRef);
    else
        device.SetStencilRef(resolved.stencilRef);
    return vertexIndex;
}
