/*
 * Keeps a CPU record of the GL state last set, so that repeated settings can be skipped. The
 * Create functions turn each description into one shared state object, and the Apply functions
 * compare that object with the current one and send the differences. GL state changed behind this
 * record makes later calls go missing, until Reset() brings both back to known defaults. Memory
 * barriers are collected as pending bits and issued by FlushBarriers() or IssueBarrierNow(). The
 * functions at the end turn GL errors into log entries and pass text to the GL debug output.
 */
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

DeviceStateGLES* gDeviceStateGLES = nullptr;

namespace
{
// Indexed by barrier kind, as lastIssued is, so the order here must match the numbering of the
// kinds.
const uint32_t kBarrierBits[kBarrierKindCount] = {GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, GL_ELEMENT_ARRAY_BARRIER_BIT,
    GL_UNIFORM_BARRIER_BIT, GL_TEXTURE_FETCH_BARRIER_BIT, GL_SHADER_IMAGE_ACCESS_BARRIER_BIT, GL_COMMAND_BARRIER_BIT,
    GL_PIXEL_BUFFER_BARRIER_BIT, GL_TEXTURE_UPDATE_BARRIER_BIT, GL_BUFFER_UPDATE_BARRIER_BIT, GL_FRAMEBUFFER_BARRIER_BIT,
    GL_TRANSFORM_FEEDBACK_BARRIER_BIT, GL_ATOMIC_COUNTER_BARRIER_BIT, GL_SHADER_STORAGE_BARRIER_BIT};

// Equal descriptions yield the same pointer, which is what lets the Apply functions detect an
// unchanged state by comparing addresses. Each object is allocated on its own, so its address
// survives growth of the map. make() runs only on a miss.
template<class Map, class Object, class Description, class Make>
const Object* FindOrInsert(Map& map, const Description& description, Make make)
{
    auto it = map.find(description);
    if (it == map.end())
        it = map.emplace(description, std::make_unique<Object>(make())).first;
    return it->second.get();
}

void ApplyEquations(ApiGLES& api, const GLBlendState::Target& t, bool indexed, uint32_t index)
{
    const GraphicsCapsGLES& caps = api.GetCaps();
    // An equation the device lacks is not replaced by another: GL keeps the one set before.
    if ((t.operationKind & 1) && !GetGraphicsCaps().hasBlendMinMax)
        return;
    // Advanced equations cover color and alpha together, so only equationRGB is passed.
    if (t.operationKind & 2)
    {
        if (!caps.hasAdvancedBlend)
            return;
        if (indexed)
            api.glBlendEquationi(index, t.equationRGB);
        else
            api.glBlendEquation(t.equationRGB);
        return;
    }
    if (indexed)
        api.glBlendEquationSeparatei(index, t.equationRGB, t.equationAlpha);
    else
        api.glBlendEquationSeparate(t.equationRGB, t.equationAlpha);
}

// Red is the highest of the four bits and alpha the lowest: mask 15 writes all channels, 8 only
// red, 1 only alpha.
void ColorMask(ApiGLES& api, uint8_t mask, bool indexed, uint32_t index)
{
    const GLboolean r = (mask & 8) ? GL_TRUE : GL_FALSE, g = (mask & 4) ? GL_TRUE : GL_FALSE;
    const GLboolean b = (mask & 2) ? GL_TRUE : GL_FALSE, a = (mask & 1) ? GL_TRUE : GL_FALSE;
    if (indexed)
        api.glColorMaski(index, r, g, b, a);
    else
        api.glColorMask(r, g, b, a);
}

bool SameFactors(const GLBlendState::Target& a, const GLBlendState::Target& b)
{
    return a.srcRGB == b.srcRGB && a.dstRGB == b.dstRGB && a.srcAlpha == b.srcAlpha && a.dstAlpha == b.dstAlpha;
}
}

// An unknown kind gives 0, which adds nothing when combined into a mask.
uint32_t GetBarrierBit(int32_t kind) { return kind >= 0 && kind < kBarrierKindCount ? kBarrierBits[kind] : 0; }

const GLBlendState* DeviceStateGLES::CreateBlendState(const GfxBlendState& description)
{
    return FindOrInsert<decltype(blendStates), GLBlendState>(blendStates, description,
        [&] { return TranslateGLES::TranslateBlendState(description); });
}

const GLDepthState* DeviceStateGLES::CreateDepthState(const GfxDepthState& description)
{
    return FindOrInsert<decltype(depthStates), GLDepthState>(depthStates, description, [&] {
        GLDepthState state;
        state.sourceState = description;
        state.glFunc = uint16_t(TranslateGLES::CompareFunction(description.depthFunc));
        return state;
    });
}

const GLStencilState* DeviceStateGLES::CreateStencilState(const GfxStencilState& description)
{
    return FindOrInsert<decltype(stencilStates), GLStencilState>(stencilStates, description,
        [&] { return TranslateGLES::TranslateStencilState(description); });
}

const GLRasterState* DeviceStateGLES::CreateRasterState(const GfxRasterState& description)
{
    return FindOrInsert<decltype(rasterStates), GLRasterState>(rasterStates, description, [&] {
        GLRasterState state;
        state.sourceState = description;
        return state;
    });
}

// A null state stands for the current one, and with no current state the default description is
// the base. The state itself is returned if it already fits; otherwise a changed copy of its
// description goes through the cache, as the shared object must not be altered. Nothing is sent to
// GL.
const GLDepthState* DeviceStateGLES::DepthStateWithWrite(const GLDepthState* state, bool write)
{
    if (state == nullptr)
        state = depthState;
    if (state && (state->sourceState.depthWrite != 0) == write)
        return state;
    GfxDepthState d = state ? state->sourceState : GfxDepthState();
    d.depthWrite = write ? 1 : 0;
    return CreateDepthState(d);
}

const GLStencilState* DeviceStateGLES::StencilStateWithWriteMask(const GLStencilState* state, uint8_t mask)
{
    // Null means the current state here too, and the result still has to be passed to
    // ApplyStencilState().
    if (state == nullptr)
        state = stencilState;
    if (state && state->sourceState.writeMask == mask)
        return state;
    GfxStencilState s = state ? state->sourceState : GfxStencilState();
    s.writeMask = mask;
    return CreateStencilState(s);
}

const GLBlendState* DeviceStateGLES::BlendStateWithWriteMask(const GLBlendState* state, uint8_t mask)
{
    if (state == nullptr)
        state = blendState;
    GfxBlendState b = state ? state->sourceState : GfxBlendState();
    bool same = state != nullptr;
    // Each target is visited even after a mismatch, because b needs the mask in all of them if a
    // new state is made. With no state at all, same starts false and one is created.
    for (GfxBlendTarget& t : b.renderTarget)
    {
        same = same && t.writeMask == mask;
        t.writeMask = mask;
    }
    return same ? state : CreateBlendState(b);
}

void DeviceStateGLES::ApplyBlendState(const GLBlendState* s, int32_t renderTargetCount)
{
    // The target count is not part of this test: the same state with another count returns here.
    if (s == nullptr || s == blendState)
        return;
    const GLBlendState* old = blendState;
    blendState = s;
    ApiGLES& gl = *api;
    const GfxBlendState& d = s->sourceState;
    const bool oldEnabled = old && old->blendingEnabled;
    const bool sameFlag = old && old->sourceState.separateBlend == d.separateBlend;
    if (!s->blendingEnabled)
    {
        // With no old state GL's setting is unknown, so the disable is sent as well.
        if (oldEnabled || old == nullptr)
            gl.Disable(kGLBlend);
        if (!(sameFlag && old->sourceState.renderTarget[0].writeMask == d.renderTarget[0].writeMask))
            ColorMask(gl, d.renderTarget[0].writeMask, false, 0);
    }
    else
    {
        if (!oldEnabled)
            gl.Enable(kGLBlend);
        // The disabled branch sends no factors or equations, so after it the old state's targets
        // do not tell what GL holds, and both are sent again.
        const bool full = !oldEnabled || !sameFlag;
        // Without the indexed entry points a separate description falls back to target 0, whose
        // factors then hold for all render targets.
        const bool separate = d.separateBlend != 0 && gl.glBlendFuncSeparatei != nullptr;
        // With separate blending, 2 bound targets mean two rounds with indexed calls. Otherwise a
        // single round with the plain calls covers them all.
        const int32_t targets = separate ? std::min<int32_t>(renderTargetCount, kMaxSupportedRenderTargets) : 1;
        for (int32_t i = 0; i < targets; ++i)
        {
            const GLBlendState::Target& t = s->targets[i];
            const GLBlendState::Target* o = old ? &old->targets[i] : nullptr;
            if (!(sameFlag && o && old->sourceState.renderTarget[i].writeMask == d.renderTarget[i].writeMask))
                ColorMask(gl, d.renderTarget[i].writeMask, separate, uint32_t(i));
            if (full || !o || !SameFactors(t, *o))
            {
                if (separate)
                    gl.glBlendFuncSeparatei(uint32_t(i), t.srcRGB, t.dstRGB, t.srcAlpha, t.dstAlpha);
                else
                    gl.glBlendFuncSeparate(t.srcRGB, t.dstRGB, t.srcAlpha, t.dstAlpha);
            }
            if (full || !o || t.equationRGB != o->equationRGB || t.equationAlpha != o->equationAlpha)
                ApplyEquations(gl, t, separate, uint32_t(i));
        }
    }
    // Sent on each change of state, without a look at the old value.
    if (d.alphaToMask)
        gl.Enable(kGLSampleAlphaToCoverage);
    else
        gl.Disable(kGLSampleAlphaToCoverage);
}

void DeviceStateGLES::ApplyDepthState(const GLDepthState* s)
{
    if (s == nullptr || s == depthState)
        return;
    const GLDepthState* old = depthState;
    depthState = s;
    // The first state after none is sent in full; later ones send only the fields that differ.
    if (!old || old->glFunc != s->glFunc)
        api->glDepthFunc(s->glFunc);
    if (!old || old->sourceState.depthWrite != s->sourceState.depthWrite)
        api->glDepthMask(s->sourceState.depthWrite ? GL_TRUE : GL_FALSE);
}

void DeviceStateGLES::ApplyStencilState(const GLStencilState* s, int32_t reference)
{
    // The reference value is not part of the state object, so the same state with another
    // reference must still be sent.
    if (s == nullptr || (s == stencilState && reference == stencilRef))
        return;
    stencilState = s;
    stencilRef = reference;
    api->SetStencilState(s, reference);
}

void DeviceStateGLES::ApplyRasterState(const GLRasterState* s)
{
    if (s == nullptr || s == rasterState)
        return;
    const GLRasterState* old = rasterState;
    rasterState = s;
    ApiGLES& gl = *api;
    const GfxRasterState& d = s->sourceState;
    if (!old || old->sourceState.cullMode != d.cullMode)
        gl.SetCullMode(d.cullMode);
    // Clip and clamp are opposites: GL_DEPTH_CLAMP turns off clipping at the near and far planes,
    // so depthClip disables it.
    if (gl.GetCaps().hasDepthClamp && (!old || old->sourceState.depthClip != d.depthClip))
    {
        if (d.depthClip)
            gl.Disable(kGLDepthClamp);
        else
            gl.Enable(kGLDepthClamp);
    }
    // The bias is compared as float because that is the form GL receives.
    if (!old || old->sourceState.slopeScaledDepthBias != d.slopeScaledDepthBias || float(old->sourceState.depthBias) != float(d.depthBias))
    {
        gl.glPolygonOffset(d.slopeScaledDepthBias, float(d.depthBias));
        // Either value alone is enough to need the offset; the enable is dropped only when both
        // are zero.
        if (d.slopeScaledDepthBias != 0.0f || d.depthBias != 0)
            gl.Enable(kGLPolygonOffsetFill);
        else
            gl.Disable(kGLPolygonOffsetFill);
    }
}

void DeviceStateGLES::ApplyFrontFace(bool invertCulling)
{
    // Two flips cancel out: GL_CW results when neither or both of frontFaceFlip and invertCulling
    // are set, GL_CCW when just one is.
    api->glFrontFace((frontFaceFlip != 0) == invertCulling ? GL_CW : GL_CCW);
}

void DeviceStateGLES::Reset(GfxDeviceGLES* device)
{
    for (TextureUnitStateGLES& unit : textures)
        unit = TextureUnitStateGLES();
    unitsInUse = 0;
    // No unit has the number -1, so the next SetTexture() is sure to select its unit in GL.
    activeUnit = -1;
    stencilRef = -1;
    frontFaceFlip = 0;
    scissorEnabled = 0;
    sRGBWriteSet = -1;
    targetsRejectSRGB = -1;
    program = nullptr;
    programParameters = nullptr;
    api->Reset(device);
    // The states below are assigned directly instead of through the Apply functions, so they are
    // recorded without GL calls. A default that differed from what GL holds would make a later
    // Apply skip a call it needs.
    depthState = nullptr;
    blendState = nullptr;
    stencilState = nullptr;
    rasterState = nullptr;
    // The GL layer's reset left GL in exactly the state the defaults describe.
    depthState = depthDisabled ? depthDisabled : CreateDepthState(GfxDepthState {0, kFuncDisabled});
    blendState = CreateBlendState(GfxBlendState());
    stencilState = CreateStencilState(GfxStencilState());
    GfxRasterState raster;
    raster.cullMode = kCullBack;
    rasterState = CreateRasterState(raster);
    // The stencil state is the one that is sent explicitly, with the reference 0 that is recorded
    // next.
    api->SetStencilState(stencilState, 0);
    stencilRef = 0;
}

void DeviceStateGLES::SetTexture(uint32_t name, uint32_t target, int32_t unit, int32_t samplerIndex, bool hasMipmaps)
{
    const int32_t unitCount = api->GetCaps().textureUnitCount;
    // A unit has to exist both in GL and in the record array, since it indexes textures below.
    if (unit < 0 || unit >= unitCount || unit >= kTextureUnitRecords)
    {
        LogEntryData entry;
        entry.message = "OpenGL Error: Invalid texture unit!";
        entry.file = "./Runtime/GfxDevice/opengles/DeviceStateGLES";
        entry.mode = kError;
        PostLogEntry(entry);
        return;
    }
    // Done even if the texture turns out to be bound already, so the requested unit is the active
    // one after each valid call.
    if (activeUnit != unit)
    {
        api->ActiveTexture(unit);
        activeUnit = unit;
    }
    TextureUnitStateGLES& record = textures[unit];
    // The extra bit tells the two sampler sets apart: index 5 gives key 5 without mipmaps and
    // 0x10005 with them, so a change of mipmaps alone binds another sampler. A negative index
    // leaves the unit's sampler as it is.
    const int32_t samplerKey = samplerIndex < 0 ? samplerIndex : samplerIndex | (hasMipmaps ? 0x10000 : 0);
    if (samplerIndex >= 0 && record.samplerIndex != samplerKey && api->GetCaps().hasSamplerObjects
        && GetGraphicsCaps().SupportsCompute())
    {
        uint32_t sampler = 0;
        // An index past the cache leaves sampler at 0, and GL then uses the texture's own sampling
        // parameters.
        if (samplerIndex < kSamplerCacheSize)
        {
            uint32_t& cached = samplers[hasMipmaps ? 1 : 0][samplerIndex];
            // The index packs four 2-bit fields, lowest first: 27 is binary 00011011 and passes 3,
            // 2, 1 and 0. The sampler is made at first use and kept until DeleteSamplers().
            if (cached == 0)
                cached = api->CreateSampler(GL_TEXTURE_2D, samplerIndex & 3, (samplerIndex >> 2) & 3, (samplerIndex >> 4) & 3,
                    (samplerIndex >> 6) & 3, 0, true, hasMipmaps);
            sampler = cached;
        }
        api->BindSampler(unit, sampler);
        record.samplerIndex = samplerKey;
    }
    // A unit at or above the mark is bound whatever its record says, and the mark rises past it.
    // Below the mark an equal name ends the call.
    if (uint32_t(unit) >= unitsInUse)
        unitsInUse = uint32_t(unit) + 1;
    else if (record.name == name)
        return;
    record.name = name;
    record.target = target;
    api->BindTextureOnCurrentUnit(name, target);
}

// GL may give a deleted texture's name to a new one. With a stale record, SetTexture() would take
// the new texture for the old and skip the bind. The GL layer keeps a record of its own, which has
// to forget the name too.
void DeviceStateGLES::ForgetTexture(uint32_t name)
{
    const int32_t count = std::min<int32_t>(api->GetCaps().textureUnitCount, kTextureUnitRecords);
    for (int32_t unit = 0; unit < count; ++unit)
        if (textures[unit].name == name)
            textures[unit] = TextureUnitStateGLES();
    api->ForgetTextureBinding(name);
}

void DeviceStateGLES::SetProgram(uint32_t programName, bool usesTessellation, int32_t patchVertices, uint32_t clipDistanceMask)
{
    api->UseProgram(programName, usesTessellation);
    // Programs without tessellation leave the patch size untouched.
    if (usesTessellation && api->GetCaps().hasTessellation)
        api->SetPatchVertices(patchVertices);
    if (api->GetCaps().hasClipDistance)
        api->EnableClipDistances(clipDistanceMask);
    // Set on each call, even when the program name is the same as before.
    transformChanged = 1;
}

// A GL clear obeys the color, depth and stencil write masks, so each requested part first gets a
// state that writes everything. These states go through the Apply functions and stay current
// afterwards, so the next draw that applies its own state sees the difference and restores its
// masks.
void DeviceStateGLES::ClearWithState(uint32_t bits, const float color[4], float depth, int32_t stencil, int32_t renderTargetCount)
{
    uint32_t clearBits = 0;
    if (bits & GL_COLOR_BUFFER_BIT)
    {
        ApplyBlendState(BlendStateWithWriteMask(blendState, 15), renderTargetCount);
        clearBits |= GL_COLOR_BUFFER_BIT;
        if (api->GetCaps().hasCoverageSample)
            clearBits |= GL_COVERAGE_BUFFER_BIT_NV;
    }
    if (bits & GL_DEPTH_BUFFER_BIT)
    {
        ApplyDepthState(DepthStateWithWrite(depthState, true));
        clearBits |= GL_DEPTH_BUFFER_BIT;
    }
    if (bits & GL_STENCIL_BUFFER_BIT)
    {
        // A reference of -1 means none was set since the record was cleared, and 0 is sent
        // instead.
        ApplyStencilState(StencilStateWithWriteMask(stencilState, 255), stencilRef < 0 ? 0 : stencilRef);
        clearBits |= GL_STENCIL_BUFFER_BIT;
    }
    api->Clear(clearBits, color, false, depth, stencil);
}

void DeviceStateGLES::DeleteSamplers()
{
    for (auto& set : samplers)
        for (uint32_t& sampler : set)
            if (sampler != 0)
            {
                api->DeleteSampler(sampler);
                // The zero makes SetTexture() create the sampler again when it is next needed.
                sampler = 0;
            }
}

// Issues one kind regardless of what is pending or needed. kind must be in range, as it indexes
// the tables unchecked. The stamp is taken before the serial moves: at serial 7 the kind records 7
// and the serial becomes 8.
void DeviceStateGLES::IssueBarrierNow(int32_t kind)
{
    if (api->glMemoryBarrier)
        api->glMemoryBarrier(kBarrierBits[kind]);
    lastIssued[kind] = barrierSerial;
    ++barrierSerial;
    pendingBarriers &= ~kBarrierBits[kind];
}

void DeviceStateGLES::FlushBarriers()
{
    // This early return also leaves neededBarriers as it was, so requests made so far carry over
    // to the next flush.
    if (pendingBarriers == 0)
        return;
    // Only what is both pending and needed is issued. With uniform and framebuffer bits pending
    // and only the uniform bit needed, the framebuffer bit stays pending for a later flush.
    const uint32_t issue = pendingBarriers & neededBarriers;
    if (issue != 0 && api->glMemoryBarrier)
        api->glMemoryBarrier(issue);
    for (int32_t kind = 0; kind < kBarrierKindCount; ++kind)
        if (issue & kBarrierBits[kind])
        {
            lastIssued[kind] = barrierSerial;
            pendingBarriers &= ~kBarrierBits[kind];
        }
    // The serial moves even if nothing was issued, and the needed set returns to what a draw
    // requires, so extra needs last for one such flush.
    ++barrierSerial;
    neededBarriers = kBarriersForDraw;
}

const char* GLErrorText(uint32_t error)
{
    switch (error)
    {
        case 0x0500: return "GL_INVALID_ENUM: enum argument out of range";
        case 0x0501: return "GL_INVALID_VALUE: Numeric argument out of range";
        case 0x0502: return "GL_INVALID_OPERATION: Operation illegal in current state";
        case 0x0503: return "GL_STACK_OVERFLOW_KHR: OpenGL stack overflow";
        case 0x0504: return "GL_STACK_UNDERFLOW_KHR: OpenGL stack underflow";
        case 0x0505: return "GL_OUT_OF_MEMORY: Not enough memory left to execute command";
        case 0x0506: return "GL_INVALID_FRAMEBUFFER_OPERATION: Framebuffer is not complete or incompatible with command";
        default: return "Unknown error";
    }
}

// GL can hold several error flags at once, so it is asked until it reports none. The result is
// true only if no error was found, or if glGetError is not available.
bool GLErrorDrain(ApiGLES& api, const char* prefix, const char* file, int32_t line)
{
    if (api.glGetError == nullptr)
        return true;
    int32_t reported = 0;
    bool clean = true;
    for (;;)
    {
        // The cap guarantees an end: without a usable context glGetError may return an error each
        // time it is called.
        if (reported == 11)
        {
            PrintConsole("GLES: error count exceeds %i, stop reporting errors\n", 10);
            return false;
        }
        const GLenum error = api.glGetError();
        if (error == GL_NO_ERROR)
            return clean;
        clean = false;
        ++reported;
        const core::string text = prefix ? FormatText("%s: %s", prefix, GLErrorText(error)) : core::string(GLErrorText(error));
        LogEntryData entry;
        // The entry only points into text, so it has to be posted before text goes out of scope at
        // the end of the round.
        entry.message = text.c_str();
        entry.file = file;
        entry.line = line;
        entry.mode = kAssert;
        PostLogEntry(entry);
    }
}

void GLDebugMessenger::Insert(const char* text) const
{
    // Does nothing without the debug extension, so callers need not test for it.
    if (api == nullptr || !api->GetCaps().hasDebugKHR || api->glDebugMessageInsert == nullptr)
        return;
    // The length of -1 tells GL to read up to the terminating zero, so text must have one.
    api->glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 0, GL_DEBUG_SEVERITY_NOTIFICATION, -1, text);
}
