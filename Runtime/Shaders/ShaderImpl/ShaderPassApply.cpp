/*
 * Picks a shader variant for each stage from the enabled keywords, resolves a pass's render state
 * into device objects and sets both on the device. ApplyPass is the entry for drawing: while the
 * last application's choice still holds it goes straight to SetShaders and SetStates, otherwise
 * ApplyPassAnew selects variants, prepares them, sets them, then finds and sets the states. The
 * ShaderPass carries what calls share: failed keyword sets, variant caches, device state sets and
 * lastApplication. Those records hold indices and pointers into vectors, so code that shrinks or
 * grows such a vector also resets what refers to it.
 */
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <xxhash.h>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/GrabPasses.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPropertyLookup.h"
#include "Runtime/Shaders/ShaderPassContext.h"

int FindBestVariant(const ShaderProgram& program, const ShaderKeywordSet& keywords,
    const std::vector<ShaderKeywordSet>* failed)
{
    int best = -1;
    // Starting at INT_MIN lets a negative score win, so a variant is still returned when all
    // candidates need keywords that are off.
    int bestScore = INT_MIN;
    for (size_t i = 0; i < program.variants.size(); ++i)
    {
        const ShaderKeywordSet& v = program.variants[i].keywords;
        // With A and B enabled, a variant with A and B scores 2, one with A scores 1, one without
        // keywords 0, and one with A, B and C scores 2 - 16 = -14.
        int score = 0;
        for (int w = 0; w < ShaderKeywordSet::kWordCount; ++w)
            score += __builtin_popcountll(v.words[w] & keywords.words[w]) -
                16 * __builtin_popcountll(v.words[w] & ~keywords.words[w]);
        if (score <= bestScore)
            continue;
        // Tested after the score, so the list is searched just for a would-be winner. A failed
        // variant leaves bestScore as it was, which lets a lower-scoring one further on still be
        // chosen.
        if (failed != nullptr && std::find(failed->begin(), failed->end(), v) != failed->end())
            continue;
        best = int(i);
        bestScore = score;
    }
    return best;
}

namespace
{
// A float property is preferred, then the x of a vector with the same name. On false, out is left
// untouched, so callers set their default first.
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

// NaN becomes 0 before clamping, and magnitudes beyond 1e9 skip the cast because converting a
// float outside the int32 range is undefined. For the range 0 to 10: 2.9 gives 2, -0.5 gives 0, 12
// gives 10 and 3e9 gives 10.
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
    // A name of -1 marks a constant; other names are property ids looked up in the sheets.
    if (value.name == -1)
        return value.val;
    float result = 0.0f;
    const FastPropertyName name = FastPropertyName::FromID(value.name);
    // Presence decides, not the value: a material property holding 0 still hides a global one of
    // the same name.
    if (!FirstFloat(material, name, result))
        FirstFloat(global, name, result);
    return result;
}

void ResolvePassState(const SerializedShaderState& state, const ShaderPropertySheet* material,
    const ShaderPropertySheet* global, ResolvedPassState& out)
{
    auto value = [&](const SerializedShaderFloatValue& v) { return ResolveStateValue(v, material, global); };
    // Starts from defaults because some fields below are written conditionally: blend targets
    // after the first, and the stencil fields of a face whose operations are unset.
    out = ResolvedPassState();
    out.blend.separateBlend = state.rtSeparateBlend ? 1 : 0;
    const int targets = state.rtSeparateBlend ? SerializedShaderState::kRenderTargetCount : 1;
    for (int i = 0; i < targets; ++i)
    {
        const SerializedShaderRTBlendState& b = state.rtBlend[i];
        GfxBlendTarget& t = out.blend.renderTarget[i];
        // Clamping has to come before the narrowing to uint8_t: uncast, 256 would wrap to 0 and -1
        // would turn into 255, whereas here they end as 10 and 0.
        t.srcBlend = uint8_t(Clamp(value(b.srcBlend), 0, 10));
        t.dstBlend = uint8_t(Clamp(value(b.destBlend), 0, 10));
        t.srcBlendAlpha = uint8_t(Clamp(value(b.srcBlendAlpha), 0, 10));
        t.dstBlendAlpha = uint8_t(Clamp(value(b.destBlendAlpha), 0, 10));
        t.blendOp = uint8_t(Clamp(value(b.blendOp), 0, 35));
        t.blendOpAlpha = uint8_t(Clamp(value(b.blendOpAlpha), 0, 35));
        t.writeMask = uint8_t(Clamp(value(b.colMask), 0, 15));
    }
    // Compared as a float, so a fraction such as 0.5 turns this on; depthWrite below works the
    // same way. The depthClip test truncates first, so 0.5 counts as 0 there.
    out.blend.alphaToMask = value(state.alphaToMask) != 0.0f ? 1 : 0;

    out.depth.depthWrite = value(state.zWrite) != 0.0f ? 1 : 0;
    out.depth.depthFunc = uint8_t(Clamp(value(state.zTest), 0, 8));

    // Kept in a local because the choice of stencil operations for the two faces further down
    // depends on the resolved cull mode.
    const int32_t cull = Clamp(value(state.culling), 0, 2);
    out.raster.cullMode = cull;
    out.raster.depthBias = Clamp(value(state.offsetUnits), INT_MIN / 2, INT_MAX / 2);
    out.raster.slopeScaledDepthBias = value(state.offsetFactor);
    out.raster.depthClip = Clamp(value(state.zClip), INT_MIN / 2, INT_MAX / 2) > 0 ? 1 : 0;

    // Masks keep their low byte instead of saturating: 256 becomes 0 and -1 becomes 255. The wide
    // clamp is there to make the integer conversion well defined.
    out.stencil.readMask = uint8_t(Clamp(value(state.stencilReadMask), INT_MIN / 2, INT_MAX / 2) & 0xFF);
    out.stencil.writeMask = uint8_t(Clamp(value(state.stencilWriteMask), INT_MIN / 2, INT_MAX / 2) & 0xFF);
    // An operation group is unset when its four values are the constants 8, 0, 0 and 0. A value
    // that names a property makes the group count as set, even if the property resolves to the
    // same number.
    auto unset = [](const SerializedStencilOp& op) {
        auto constant = [](const SerializedShaderFloatValue& v, float c) { return v.name == -1 && v.val == c; };
        return constant(op.comp, 8) && constant(op.pass, 0) && constant(op.fail, 0) && constant(op.zFail, 0);
    };
    const SerializedStencilOp* front = &state.stencilOpFront;
    const SerializedStencilOp* back = &state.stencilOpBack;
    // Once the shared group is set it replaces the per-face ones, with one exception for each
    // face. With kCullBack the front uses stencilOp while the back keeps stencilOpBack; with
    // kCullFront it is the reverse; with neither, both faces use stencilOp.
    if (!unset(state.stencilOp))
    {
        front = cull == kCullFront ? &state.stencilOpFront : &state.stencilOp;
        back = cull == kCullBack ? &state.stencilOpBack : &state.stencilOp;
    }
    // Writes one face's fields. An unset group returns early and leaves the defaults; a set group
    // on either face enables stencil for the whole state.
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

namespace
{
// The status is reported apart from the returned pointer, since a failed selection can still
// return the variant that failed.
enum VariantStatus { kVariantGood = 0, kVariantFailed = 2 };
// Bounds the retry loop in SelectVariants, which otherwise ends only on success or when a program
// runs out of variants.
const int kMaxSelectionFailures = 10;

bool Contains(const std::vector<ShaderKeywordSet>& list, const ShaderKeywordSet& set)
{
    return std::find(list.begin(), list.end(), set) != list.end();
}

void AddOnce(std::vector<ShaderKeywordSet>& list, const ShaderKeywordSet& set)
{
    if (!Contains(list, set))
        list.push_back(set);
}

// The variant for the keywords, its device program made on first use. A variant
// whose program the device cannot run fails: its keyword sets are noted and the
// caller selects again.
const ShaderSubProgram* GetVariant(GfxDevice& device, ShaderProgram& program, const ShaderKeywordSet& keywords,
    ShaderKeywordSet* failedVariantKeywords, int& status)
{
    status = kVariantGood;
    // Shortcut for the same keywords as the last cache hit. A fresh selection fills the cache
    // alone, so for a new keyword set the first call selects, the second finds it in the map and
    // the third returns here.
    if (program.lastVariant >= 0 && program.lastKeywords == keywords)
        return &program.variants[size_t(program.lastVariant)];
    auto cached = program.variantCache.find(keywords);
    if (cached != program.variantCache.end())
    {
        program.lastKeywords = keywords;
        program.lastVariant = cached->second;
        return &program.variants[size_t(cached->second)];
    }
    const int index = FindBestVariant(program, keywords, &program.failedKeywords);
    // Nothing is left to try. The null return tells the caller so, and failedVariantKeywords is
    // not written in this case.
    if (index < 0)
    {
        status = kVariantFailed;
        return nullptr;
    }
    const ShaderSubProgram& variant = program.variants[size_t(index)];
    bool good = true;
    // A variant without a program passes as good and is cached. On the null renderer a program
    // passes whether or not it could be made.
    if (variant.program)
    {
        GpuProgram* gpuProgram = variant.program->Get(device);
        good = (gpuProgram != nullptr && gpuProgram->IsSupported()) || device.GetRenderer() == kGfxRendererNull;
    }
    if (good)
    {
        program.variantCache.emplace(keywords, index);
        return &variant;
    }
    // Notes both the requested set and the variant's own, as they may differ: a request for A and
    // B whose best variant has just A records both sets. FindBestVariant then skips variants whose
    // keywords equal either one.
    AddOnce(program.failedKeywords, keywords);
    AddOnce(program.failedKeywords, variant.keywords);
    if (failedVariantKeywords)
        *failedVariantKeywords = variant.keywords;
    status = kVariantFailed;
    return &variant;
}

// Removes every variant whose own keyword set failed; true when any was removed.
// The cache holds indices, so a program that lost variants starts a new one.
bool PruneFailedVariants(ShaderPass& pass)
{
    bool removed = false;
    for (ShaderProgram& program : pass.programs)
    {
        const size_t before = program.variants.size();
        // Tested against the pass-wide list, so a keyword set that failed in one stage is removed
        // from the other stages too.
        program.variants.erase(std::remove_if(program.variants.begin(), program.variants.end(),
            [&](const ShaderSubProgram& v) { return Contains(pass.failedKeywordSets, v.keywords); }),
            program.variants.end());
        if (program.variants.size() != before)
        {
            removed = true;
            // The kept application points at variants inside the vector just shifted by the erase,
            // so it must not be used again.
            pass.lastApplication.valid = false;
            program.variantCache.clear();
            program.lastVariant = -1;
            // Marks just a program that lost its last variant here. One that was already empty has
            // an unchanged size and does not reach this test, so a stage the pass never had is not
            // counted as unsupported.
            if (program.variants.empty())
                pass.hasUnsupportedProgram = true;
        }
    }
    return removed;
}

enum SelectionResult { kUseVariants = 0, kUseErrorShader = 1, kDrawNothing = 2 };

bool IsGLESProgramType(int32_t type)
{
    return type == kShaderGpuProgramGLES31AEP || type == kShaderGpuProgramGLES31 || type == kShaderGpuProgramGLES3 ||
        type == kShaderGpuProgramGLES;
}

// Chooses each stage's variant. An OpenGL ES fragment variant cannot draw without
// a vertex one: the error shader draws instead.
SelectionResult SelectVariants(GfxDevice& device, ShaderPass& pass, const ShaderKeywordSet& keywords,
    const ShaderSubProgram* chosen[kProgramSlotCount])
{
    int failures = 0;
    for (;;)
    {
        bool failed = false;
        // Each round starts over for all slots, because pruning after a failure moves the variants
        // and would leave pointers from the previous round dangling.
        for (int slot = 0; slot < kProgramSlotCount; ++slot)
            chosen[slot] = nullptr;
        // Slot 0 is never selected. PrepareShaders relies on the same layout when it maps slot to
        // stage slot - 1.
        for (int slot = 1; slot < kProgramSlotCount && !failed; ++slot)
        {
            ShaderProgram& program = pass.programs[slot];
            if (program.IsEmpty())
                continue;
            int status = kVariantGood;
            ShaderKeywordSet variantKeywords;
            const ShaderSubProgram* variant = GetVariant(device, program, keywords, &variantKeywords, status);
            if (status == kVariantGood)
            {
                chosen[slot] = variant;
                continue;
            }
            failed = true;
            ++failures;
            // A failure is shared with the other non-empty programs, so the next round does not
            // pick the same keyword sets for another stage.
            for (ShaderProgram& other : pass.programs)
                if (!other.IsEmpty())
                {
                    AddOnce(other.failedKeywords, keywords);
                    if (variant != nullptr)
                        AddOnce(other.failedKeywords, variantKeywords);
                }
            if (variant == nullptr)
                failures = kMaxSelectionFailures;  // nothing left to try
        }
        if (!failed)
        {
            // Needed even when no stage failed this round: a program emptied by an earlier prune
            // is skipped by the loop above as if the stage did not exist, and only this flag tells
            // the difference.
            if (pass.hasUnsupportedProgram)
                return kDrawNothing;
            const ShaderSubProgram* fragment = chosen[kProgramSlotFragment];
            if (chosen[kProgramSlotVertex] == nullptr && fragment != nullptr && fragment->program &&
                IsGLESProgramType(fragment->program->GetType()))
                return kUseErrorShader;
            return kUseVariants;
        }
        // PruneFailedVariants reads the pass-wide list, so the sets gathered by each program have
        // to be merged into it first.
        for (ShaderProgram& program : pass.programs)
            for (const ShaderKeywordSet& set : program.failedKeywords)
                AddOnce(pass.failedKeywordSets, set);
        PruneFailedVariants(pass);
        // A round stops at its first failing stage and so adds one failure. The tenth such round
        // gives up even if untried variants remain.
        if (pass.hasUnsupportedProgram || failures >= kMaxSelectionFailures)
        {
            for (int slot = 0; slot < kProgramSlotCount; ++slot)
                chosen[slot] = nullptr;
            return kDrawNothing;
        }
    }
}

// What the chosen variants hand the device: each stage's program and parameter
// layout, the stages whose parameter values are prepared (a stage sharing
// another's program shares its stream) and the vertex variant's channel mask.
void PrepareShaders(GfxDevice& device, const ShaderSubProgram* const chosen[kProgramSlotCount],
    ShaderPass::LastApplication& out)
{
    // Records which shared program entry filled each stage. Stages that got no program stay null
    // and cannot match in the search below.
    const ShaderGpuProgram* sources[kShaderTypeCount] = {};
    out.threadable = device.AsThreadable();
    out.preparedCount = 0;
    out.stageCount = 0;
    for (int s = 0; s < kShaderTypeCount; ++s)
    {
        out.programs[s] = nullptr;
        out.params[s] = nullptr;
        out.streamOf[s] = -1;
    }
    for (int slot = 1; slot < kProgramSlotCount && slot - 1 < kShaderTypeCount; ++slot)
    {
        const ShaderSubProgram* variant = chosen[slot];
        if (variant == nullptr || !variant->program)
            continue;
        const int stage = slot - 1;
        // Stages built from one entry share its program: asked for once.
        int earlier = 0;
        while (earlier < stage && sources[earlier] != variant->program.get())
            ++earlier;
        if (earlier < stage)
        {
            out.programs[stage] = out.programs[earlier];
            out.params[stage] = out.params[earlier];
            sources[stage] = sources[earlier];
            out.streamOf[stage] = out.streamOf[earlier];
            // One past the highest filled stage, so gaps are covered. If stages 0 and 3 have
            // distinct programs on a threadable device, prepared holds 0 and 3, streamOf is 0 for
            // stage 0, 1 for stage 3 and -1 between them, and stageCount is 4.
            out.stageCount = uint8_t(stage + 1);
            continue;
        }
        // A variant chosen earlier may have lost its program with its device
        // (released, or made on one since destroyed): made again on this one.
        const GpuProgram* made = variant->program->Get(device);
        // The stage keeps its null program and no source is recorded, so a later stage with the
        // same entry asks the device again.
        if (made == nullptr)
            continue;
        out.programs[stage] = made;
        out.params[stage] = variant->program->GetParameters();
        sources[stage] = variant->program.get();
        if (out.threadable != nullptr)
        {
            out.streamOf[stage] = int8_t(out.preparedCount);
            out.prepared[out.preparedCount++] = int8_t(stage);
            out.stageCount = uint8_t(stage + 1);
        }
    }
    const ShaderSubProgram* vertex = chosen[kProgramSlotVertex];
    // No vertex variant gives -1, while a vertex variant without a program gives 0. ApplyPass
    // passes this value on as its result.
    out.channelMask = vertex == nullptr ? -1 : (vertex->program ? vertex->program->GetChannelMask() : 0);
}

// Hands the prepared programs and their parameter values to the device: a
// threadable device gets the parameter streams, others the sheets. Inlined
// into the repeated application's path, as SetStates is.
[[gnu::always_inline]] inline void SetShaders(GfxDevice& device, const ShaderPass::LastApplication& prepared,
    const ShaderPropertySheet* material, const ShaderPropertySheet* global)
{
    if (prepared.threadable == nullptr)
    {
        device.SetShadersMainThread(prepared.programs, prepared.params, material, global);
        return;
    }
    // Every stage's values in one buffer kept between calls.
    static thread_local dynamic_array<uint8_t> buffer(kMemShader);
    buffer.resize_uninitialized(0);
    uint32_t offsets[kShaderTypeCount];
    for (int i = 0; i < prepared.preparedCount; ++i)
    {
        // Offsets are recorded instead of pointers because the buffer can move as later stages
        // append to it. The addresses are taken below, once all values are written.
        offsets[i] = uint32_t(buffer.size());
        prepared.params[prepared.prepared[i]]->PrepareValues(material, global, buffer, offsets[i], nullptr, nullptr);
    }
    const uint8_t* streams[kShaderTypeCount] = {};
    // Stages sharing a program carry the same stream index and so receive the same address; a
    // stage without a stream keeps a null one.
    for (int s = 0; s < prepared.stageCount; ++s)
        if (prepared.streamOf[s] >= 0)
            streams[s] = buffer.data() + offsets[prepared.streamOf[s]];
    prepared.threadable->SetShadersThreadable(prepared.programs, prepared.params, streams);
}
}

// The error shader's first pass of its active subshader, each stage's first
// variant chosen with its device program made; null when there is none.
ShaderPass* ChooseErrorPass(GfxDevice& device, const ShaderSubProgram* chosen[kProgramSlotCount])
{
    Shader* error = Shader::GetErrorShader();
    ShaderImpl* impl = error ? error->GetShaderImpl() : nullptr;
    // The active index can be negative or past the end, and the subshader can have no passes; each
    // case ends without an error pass.
    if (impl == nullptr || impl->activeSubShaderIndex < 0 || size_t(impl->activeSubShaderIndex) >= impl->subShaders.size() ||
        impl->subShaders[size_t(impl->activeSubShaderIndex)].passes.empty())
        return nullptr;
    ShaderPass& errorPass = impl->subShaders[size_t(impl->activeSubShaderIndex)].passes[0];
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
    {
        ShaderProgram& program = errorPass.programs[slot];
        chosen[slot] = program.IsEmpty() ? nullptr : &program.variants[0];
        // The result is not checked here: PrepareShaders asks for the program again and leaves out
        // a stage that gets none.
        if (chosen[slot] != nullptr && chosen[slot]->program)
            chosen[slot]->program->Get(device);
    }
    return &errorPass;
}

namespace
{
// Builds the four state objects from the resolved values on first use and again when the device
// changes. The serial is compared as well as the address, since a new device can be allocated
// where an old one was.
void MakeDeviceObjects(GfxDevice& device, DeviceStateSet& set)
{
    if (set.device == &device && set.deviceSerial == device.GetDeviceSerial())
        return;
    set.device = &device;
    set.deviceSerial = device.GetDeviceSerial();
    set.blend = device.CreateBlendState(set.values.blend);
    set.depth = device.CreateDepthState(set.values.depth);
    set.stencil = device.CreateStencilState(set.values.stencil);
    set.raster = device.CreateRasterState(set.values.raster);
}
}

bool AddDeviceStateSet(ShaderPass& pass, uint32_t key, const ShaderPropertySheet* material,
    const ShaderPropertySheet* global)
{
    // An existing set is kept as it is, without resolving its values again, so a key has to stand
    // for the values it was resolved from.
    for (const DeviceStateSet& set : pass.deviceStates)
        if (set.key == key)
            return false;
    // Only values are filled in here. The device objects follow when SetStates first uses the set,
    // so adding one needs no device.
    DeviceStateSet set;
    set.key = key;
    ResolvePassState(pass.state, material, global, set.values);
    pass.deviceStates.push_back(set);
    pass.lastApplication.stateSet = nullptr;  // the list may have moved
    return true;
}

// Gives all passes a set under the same key; passes that already have the key are left alone.
void ShaderImpl::AddDeviceStateSets(uint32_t key, const ShaderPropertySheet* material, const ShaderPropertySheet* global)
{
    for (SubShader& sub : subShaders)
        for (ShaderPass& pass : sub.passes)
            AddDeviceStateSet(pass, key, material, global);
}

void PrepareDeviceStateSets(ShaderImpl& impl)
{
    std::vector<int32_t> names;
    for (SubShader& sub : impl.subShaders)
        for (ShaderPass& pass : sub.passes)
        {
            // CollectStateProperties appends and skips ids already present, so the list has to be
            // emptied or one pass's names would count for the next.
            names.clear();
            CollectStateProperties(pass.state, names);
            pass.usesUndeclaredProperty = false;
            for (int32_t name : names)
                if (!impl.defaultProperties->HasProperty(FastPropertyName::FromID(name)))
                    pass.usesUndeclaredProperty = true;
            // The global context must exist by now. Key 0 should be the first set added to a pass,
            // because FindStateSet falls back to index 0.
            AddDeviceStateSet(pass, 0, nullptr, &GlobalShaderPassContext->properties);
        }
}

uint32_t ComputeMaterialConstantHash(const ShaderPass& pass, const ShaderKeywordSet& keywords,
    const ShaderPropertySheet& material)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    // The pass's address goes into the hash, so equal values in two passes normally hash apart,
    // and a hash means something only in this process while the pass stays where it is.
    const ShaderPass* identity = &pass;
    buffer.resize_uninitialized(sizeof(identity) + sizeof(keywords.words));
    std::memcpy(buffer.data(), &identity, sizeof(identity));
    std::memcpy(buffer.data() + sizeof(identity), keywords.words, sizeof(keywords.words));
    for (const ShaderProgram& program : pass.programs)
    {
        if (program.IsEmpty())
            continue;
        // Reads the cache without filling it and makes no device programs. Before the first
        // application it therefore uses the best-scoring variant, which may yet prove unsupported.
        auto cached = program.variantCache.find(keywords);
        const int index = cached != program.variantCache.end() ? cached->second
                                                               : FindBestVariant(program, keywords, &program.failedKeywords);
        if (index < 0 || size_t(index) >= program.variants.size())
            continue;
        const ShaderSubProgram& variant = program.variants[size_t(index)];
        if (variant.program && variant.program->GetParameters() != nullptr)
            variant.program->GetParameters()->PrepareSheetValues(material, buffer);
    }
    return XXH32(buffer.data(), buffer.size(), 0x8F37154Bu);
}

namespace
{
// The device states for the material's key: resolved now when a value names a
// property the shader does not declare (it may change at any time); otherwise
// the set of the key, else key 0's. The pass's kept choice keeps the set when
// the states are its own (not the error pass's).
DeviceStateSet& FindStateSet(ShaderPass& pass, ShaderPass& statePass, uint32_t stateKey,
    const ShaderPropertySheet* material, const ShaderPropertySheet* global)
{
    // The flag is read from the pass being applied, while the values come from statePass, which
    // may be the error shader's pass. The returned reference holds until the next such call on
    // this thread.
    if (pass.usesUndeclaredProperty)
    {
        // A fresh set each time (its device objects made anew), kept out of the
        // common path's stack frame.
        static thread_local DeviceStateSet s_Fresh;
        s_Fresh = DeviceStateSet();
        ResolvePassState(statePass.state, material, global, s_Fresh.values);
        return s_Fresh;
    }
    if (statePass.deviceStates.empty())
        AddDeviceStateSet(statePass, 0, nullptr, &GlobalShaderPassContext->properties);
    std::vector<DeviceStateSet>& sets = statePass.deviceStates;
    // An unknown key falls back to the first set: with keys 0 and 5 stored, asking for 7 returns
    // the set of key 0.
    DeviceStateSet* set = &sets[0];
    for (DeviceStateSet& candidate : sets)
        if (candidate.key == stateKey)
        {
            set = &candidate;
            break;
        }
    // The set is remembered under the requested key even when it is the fallback. That stays
    // correct because AddDeviceStateSet clears stateSet, so a set added for the key later is found
    // on the next application.
    ShaderPass::LastApplication& last = pass.lastApplication;
    if (&statePass == &pass && last.valid)
    {
        last.stateKey = stateKey;
        last.stateSet = set;
    }
    return *set;
}

[[gnu::always_inline]] inline void SetStates(GfxDevice& device, const ShaderPass& statePass, DeviceStateSet& set,
    const ShaderPropertySheet* material, const ShaderPropertySheet* global, const ShaderPassContext& context)
{
    // Must come first: the handles set below exist only after this call for a new set or a changed
    // device.
    MakeDeviceObjects(device, set);
    // A constant reference is the set's; a named one is read now.
    const SerializedShaderFloatValue& ref = statePass.state.stencilRef;
    // The reference is handed over separately from the state objects, so reading a property here
    // does not require making them again. The device's own bits are then combined into either
    // form.
    const int32_t stencilRef = (ref.name == -1 ? set.values.stencilRef
                                               : Clamp(ResolveStateValue(ref, material, global), INT_MIN / 2, INT_MAX / 2))
        | device.GetStencilRefBits();
    device.SetBlendState(set.blend);
    device.SetRasterState(set.raster);
    device.SetDepthState(set.depth);
    // Without applyPassStencil the device keeps the stencil state it already has and receives just
    // the new reference.
    if (context.applyPassStencil)
        device.SetStencilState(set.stencil, stencilRef);
    else
        device.SetStencilRef(stencilRef);
}
}

namespace
{
// A pass applied with a new choice: selected, prepared and kept for the next
// application (out of line, so that a repeated one has a small frame).
[[gnu::noinline]] int ApplyPassAnew(GfxDevice& device, ShaderPass& pass, uint32_t stateKey,
    const ShaderPropertySheet* material, ShaderPassContext& context, const ShaderKeywordSet& keywords,
    const ShaderSubProgram* outVariants[kProgramSlotCount], Shader* owner, GrabPasses* grabPasses)
{
    const ShaderPropertySheet* global = &context.properties;
    ShaderPass::LastApplication& last = pass.lastApplication;
    // Cleared before any return, so a result of -1 leaves the caller with null variants instead of
    // those from an earlier pass.
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
        outVariants[slot] = nullptr;
    // Grab passes never get a valid lastApplication, so each application comes through here and
    // grabs again.
    if (pass.type == kSerializedPassGrab)
    {
        if (grabPasses != nullptr)
            grabPasses->Apply(pass.grabTextureName, context);
        else
            GrabPassNow(pass.grabTextureName, context);
        return -1;
    }
    if (pass.type != kSerializedPassNormal)
        return -1;
    // Dropped before selecting, so the early returns below cannot leave an outdated choice for
    // ApplyPass to reuse.
    last.valid = false;
    const ShaderSubProgram* chosen[kProgramSlotCount];
    const SelectionResult selection = SelectVariants(device, pass, keywords, chosen);
    if (selection == kDrawNothing)
    {
        Shader::QueueRecheck(owner);
        return -1;
    }
    // The render states come from the pass whose programs draw.
    ShaderPass* statePass = &pass;
    // ChooseErrorPass also overwrites chosen, so the programs and render states used from here on
    // both belong to the error pass.
    if (selection == kUseErrorShader && (statePass = ChooseErrorPass(device, chosen)) == nullptr)
        return -1;
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
        outVariants[slot] = chosen[slot];
    // The pass's own variants are kept for the next application; the error
    // shader's stand-in is chosen anew each time.
    ShaderPass::LastApplication errorStandIn;
    ShaderPass::LastApplication& prepared = selection == kUseVariants ? last : errorStandIn;
    PrepareShaders(device, chosen, prepared);
    if (selection == kUseVariants)
    {
        for (int slot = 0; slot < kProgramSlotCount; ++slot)
            last.variants[slot] = chosen[slot];
        last.device = &device;
        last.deviceSerial = device.GetDeviceSerial();
        // The kept record holds plain pointers to device programs. Saving the release count lets
        // ApplyPass notice that programs were released since and choose again.
        last.programReleases = ShaderGpuProgram::GetReleaseCount();
        last.keywords = keywords;
        last.stateSet = nullptr;
        // Has to be set before FindStateSet below, which stores its result in the record only when
        // this is true.
        last.valid = true;
    }
    SetShaders(device, prepared, material, global);
    device.ClearMatrixChangeMask();
    DeviceStateSet& set = FindStateSet(pass, *statePass, stateKey, material, global);
    SetStates(device, *statePass, set, material, global, context);
    return prepared.channelMask;
}
}

int ApplyPass(GfxDevice& device, ShaderPass& pass, uint32_t stateKey, const ShaderPropertySheet* material,
    ShaderPassContext& context, const ShaderKeywordSet& keywords, const ShaderSubProgram* outVariants[kProgramSlotCount],
    Shader* owner, GrabPasses* grabPasses)
{
    // Counted on both paths, so grab passes and passes that end up drawing nothing are included.
    device.CountPassApplication();
    const ShaderPropertySheet* global = &context.properties;
    // Reuse depends on the device, its serial, the release count and the keywords. The state key
    // is left out because a different key affects only the state set, which is looked up
    // separately below.
    ShaderPass::LastApplication& last = pass.lastApplication;
    // Applied again as last time: the kept choice, without selecting anew.
    if (last.valid && last.device == &device && last.deviceSerial == device.GetDeviceSerial() &&
        last.programReleases == ShaderGpuProgram::GetReleaseCount() && last.keywords == keywords &&
        !pass.hasUnsupportedProgram)
    {
        for (int slot = 0; slot < kProgramSlotCount; ++slot)
            outVariants[slot] = last.variants[slot];
        SetShaders(device, last, material, global);
        device.ClearMatrixChangeMask();
        DeviceStateSet* set = last.stateSet;
        // A new lookup is needed when no set is kept, when the key differs, or when undeclared
        // properties mean the states must be resolved for each application.
        if (set == nullptr || last.stateKey != stateKey || pass.usesUndeclaredProperty)
            set = &FindStateSet(pass, pass, stateKey, material, global);
        SetStates(device, pass, *set, material, global, context);
        return last.channelMask;
    }
    return ApplyPassAnew(device, pass, stateKey, material, context, keywords, outVariants, owner, grabPasses);
}

void CollectStateProperties(const SerializedShaderState& state, std::vector<int32_t>& out)
{
    // Duplicates are checked against the whole output, including ids already there, so the lists
    // of several passes can be gathered into one.
    auto add = [&](const SerializedShaderFloatValue& v) {
        if (v.name != -1 && std::find(out.begin(), out.end(), v.name) == out.end())
            out.push_back(v.name);
    };
    // Goes through all render targets, even those ResolvePassState ignores without separate
    // blending, so the list can name properties that do not affect the resolved state.
    for (const SerializedShaderRTBlendState& b : state.rtBlend)
        for (const SerializedShaderFloatValue* v : {&b.srcBlend, &b.destBlend, &b.srcBlendAlpha, &b.destBlendAlpha, &b.blendOp,
                 &b.blendOpAlpha, &b.colMask})
            add(*v);
    for (const SerializedShaderFloatValue* v : {&state.zClip, &state.zTest, &state.zWrite, &state.culling, &state.offsetFactor,
             &state.offsetUnits, &state.alphaToMask, &state.stencilReadMask, &state.stencilWriteMask, &state.stencilRef})
        add(*v);
    for (const SerializedStencilOp* op : {&state.stencilOp, &state.stencilOpFront, &state.stencilOpBack})
        for (const SerializedShaderFloatValue* v : {&op->comp, &op->pass, &op->fail, &op->zFail})
            add(*v);
}

uint32_t ComputeStateKey(const std::vector<int32_t>& stateProperties, const ShaderPropertySheet* material,
    const ShaderPropertySheet* global)
{
    // Without named properties all materials resolve to the same states, so they share the set
    // stored under key 0.
    if (stateProperties.empty())
        return 0;
    // Zero-filled so that a property found nowhere hashes as 0.0. Values 1.0 and missing give the
    // words 0x3F800000 and 0; their positions follow stateProperties, so keys compare only between
    // calls using the same list order.
    std::vector<uint32_t> bits(stateProperties.size(), 0u);
    for (size_t i = 0; i < stateProperties.size(); ++i)
    {
        const PropertyLookup found = LookupFloatProperty(material, global, stateProperties[i]);
        // The raw bits are hashed, not the numeric value, so 0.0 and -0.0 produce different input
        // although they compare equal.
        if (found.value != nullptr)
            std::memcpy(&bits[i], found.value, 4);
    }
    return XXH32(bits.data(), bits.size() * sizeof(uint32_t), 0x8F37154Bu);
}
