/*
 * Resolves the OpenGL and OpenGL ES functions by name and sends the renderer's calls through them,
 * keeping a shadow of GL state so that a repeated bind or switch costs no driver call. Init loads
 * the functions and reads the capabilities; Reset then drives GL into a known state and turns the
 * shadow on through m_CacheValid. The draw, buffer and program methods rely on the same shadow, so
 * a direct GL call that changes a tracked binding must also update its field. In the shadow 0
 * means nothing is bound, while 0xFFFFFFFF marks a name that is unknown or deleted.
 */
#include "Runtime/GfxDevice/opengles/ApiGLES.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/ValidateGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/Argv.h"

// Set by Init and cleared by the destructor of the instance it points to, so it is null before the
// first Init.
ApiGLES* gApiGLES = nullptr;

namespace
{
// Indexed by the engine's own buffer target numbers, so the order must follow that enum. Positions
// 0 to 5, up to the draw-indirect target, are the ones BindBuffer tracks in m_Buffers; from the
// uniform target on, the entries have numbered binding points with shadows of their own.
const uint32_t kBufferTargets[kGLBufferTargetCount] = {GL_ELEMENT_ARRAY_BUFFER, GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER,
    GL_COPY_READ_BUFFER, GL_DISPATCH_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER, GL_UNIFORM_BUFFER,
    GL_TRANSFORM_FEEDBACK_BUFFER, GL_SHADER_STORAGE_BUFFER, GL_ATOMIC_COUNTER_BUFFER};
// The position in this table is also the bit number in m_Capabilities: GL_DEPTH_TEST stands at
// index 4 and is tracked as 0x10. Reordering has to happen together with the capability enum, and
// the 32-bit mask limits the table to 32 entries.
const uint32_t kCapabilities[kGLCapabilityCount] = {GL_BLEND, GL_CULL_FACE, GL_DEBUG_OUTPUT, GL_DEBUG_OUTPUT_SYNCHRONOUS,
    GL_DEPTH_TEST, GL_DITHER, GL_FRAMEBUFFER_SRGB, GL_LINE_SMOOTH, GL_MULTISAMPLE, GL_POLYGON_OFFSET_FILL,
    GL_POLYGON_OFFSET_LINE, GL_RASTERIZER_DISCARD, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SCISSOR_TEST, GL_STENCIL_TEST,
    GL_TEXTURE_CUBE_MAP_SEAMLESS, GL_PROGRAM_POINT_SIZE, GL_DEPTH_CLAMP};

// Handle of the running program itself, through which dlsym also finds symbols of the libraries
// loaded with it. It is not closed here, so the function pointers obtained from it stay valid.
void* s_ProcessImage = nullptr;
std::once_flag s_ProcessImageOnce;

// Writes the slot even when the lookup fails, so an entry the driver lacks becomes null and any
// earlier pointer is lost. Callers can therefore test the slot for null.
template<class T>
void LoadInto(T& slot, const char* name)
{
    slot = reinterpret_cast<T>(GetGLProcAddress(name));
}

// An extension-named or version-confirmed entry: the process image first, then
// EGL's loader, which answers non-null even for names that do not exist, so it is
// asked only for names the registry or the level confirms.
template<class T>
void LoadConfirmed(T& slot, const char* name, bool confirmed)
{
    // An unconfirmed name leaves the slot as it was instead of clearing it. Code that must not
    // keep an older pointer has to null the slot before calling.
    if (!confirmed)
        return;
    void* p = GetGLProcAddress(name);
    if (p == nullptr)
        p = GetEGLProcAddress(name);
    slot = reinterpret_cast<T>(p);
}

// Keeps a pointer that is already there, so the order of the calls for one slot is its order of
// preference: the first name that resolves wins and later candidates are not looked up.
template<class T>
void FillIfNull(T& slot, const char* name, bool confirmed)
{
    if (slot == nullptr)
        LoadConfirmed(slot, name, confirmed);
}

bool HasCompute() { return GetGraphicsCaps().SupportsCompute(); }
}

uint32_t GetGLBufferTargetEnum(int32_t target)
{
    // An index outside the table gives 0 instead of reading past its end.
    return target >= 0 && target < kGLBufferTargetCount ? kBufferTargets[target] : 0;
}

uint32_t GetGLCapabilityEnum(int32_t capability)
{
    return capability >= 0 && capability < kGLCapabilityCount ? kCapabilities[capability] : 0;
}

void* GetGLProcAddress(const char* name)
{
    // Several threads may ask for the first function at once; call_once makes one of them open the
    // image while the others wait. If opening fails there is no second attempt, and each lookup
    // returns null.
    std::call_once(s_ProcessImageOnce, [] { s_ProcessImage = dlopen(nullptr, RTLD_LOCAL | RTLD_LAZY); });
    return s_ProcessImage ? dlsym(s_ProcessImage, name) : nullptr;
}

// Owns m_Translate and m_Caps, which the destructor deletes. Nothing here calls GL, so an instance
// can be built before a context exists; the function pointers and the context handle arrive with
// Init.
ApiGLES::ApiGLES()
    : m_Translate(SEDGE_NEW(TranslateGLES, kMemGfxDevice)())
    , m_Caps(SEDGE_NEW(GraphicsCapsGLES, kMemGfxDevice)())
    , m_Thread(pthread_self())
{
    std::fill(std::begin(m_Buffers), std::end(m_Buffers), 0u);
    std::fill(std::begin(m_TransformFeedbackBuffers), std::end(m_TransformFeedbackBuffers), 0u);
    std::fill(std::begin(m_ShaderStorageBuffers), std::end(m_ShaderStorageBuffers), 0u);
    std::fill(std::begin(m_AtomicCounterBuffers), std::end(m_AtomicCounterBuffers), 0u);
    std::fill(std::begin(m_TextureNames), std::end(m_TextureNames), 0u);
    std::fill(std::begin(m_TextureTargets), std::end(m_TextureTargets), uint32_t(GL_TEXTURE_2D));
    std::fill(std::begin(m_SamplerNames), std::end(m_SamplerNames), 0u);
}

ApiGLES::~ApiGLES()
{
    // The global is cleared just when it still points at this instance's capabilities, since a
    // newer instance may have replaced it. The comparison comes before the delete, while m_Caps is
    // still a live pointer.
    if (gGraphicsCapsGLES == m_Caps)
        gGraphicsCapsGLES = nullptr;
    SEDGE_DELETE(m_Translate, kMemGfxDevice);
    SEDGE_DELETE(m_Caps, kMemGfxDevice);
    // Nothing may reach GL through a layer that is gone.
    if (gApiGLES == this)
        gApiGLES = nullptr;
}

// The steps depend on each other: the level is stored first because QueryExtensionList chooses its
// query by it, the parsed extensions decide which suffixed functions may be loaded, and the
// capability code is handed this object with its functions already in place. It needs a current
// context and leaves the shadow alone; Reset sets that up.
void ApiGLES::Init(GfxDeviceGLES* device, int32_t& level)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    m_Device = device;
    m_CurrentContext = SedgeCurrentContextGLES();
    gApiGLES = this;
    gGraphicsCapsGLES = m_Caps;
    m_Caps->level = level;
    caps.openGLESLevel = level;

    // The extension list is read through these three functions, and the full table cannot be
    // loaded before the list is known, so they are fetched ahead of the rest.
    LoadBaseEntryPoints();
    // The views point into strings owned by the GL driver and copy nothing. They are meant for the
    // duration of Init; keeping one longer needs a copy.
    std::vector<std::string_view> extensions;
    QueryExtensionList(extensions);
    ParseExtensions(extensions);
    LoadEntryPoints(level);
    // "-validate-gl": every call from here on is checked on its way to GL.
    if (ValidateGLES::IsRequested())
        ValidateGLES::Install(*this);
    m_Caps->Init(*this, caps, level, extensions);
    // Receives the capabilities that the call above has just filled in, so the two cannot trade
    // places.
    m_Translate->Init(*m_Caps, caps, level);
    m_Caps->AddMultisampleUsage(*this, caps);
    std::fill(std::begin(m_TextureTargets), std::end(m_TextureTargets), uint32_t(GL_TEXTURE_2D));
    // Some drivers list a mirror-once extension whose wrap mode they then refuse.
    if (m_Caps->hasMirrorOnce && !AcceptsMirrorOnceWrap())
        m_Caps->hasMirrorOnce = caps.hasMirrorOnce = false;
}

void ApiGLES::LoadBaseEntryPoints()
{
    LoadInto(glGetString, "glGetString");
    LoadInto(glGetIntegerv, "glGetIntegerv");
    LoadInto(glGetStringi, "glGetStringi");
}

// Fills the function table in order of preference: core names first, then extension names for
// slots still empty, with a few steps that replace or clear a core pointer on purpose. The
// "no-extensions" argument makes ext() answer false throughout, which leaves the extension
// fallbacks unused. Moving a step can change which variant of a function is called.
void ApiGLES::LoadEntryPoints(int32_t level)
{
    const bool noExtensions = HasArgument("no-extensions");
    auto ext = [&](int32_t e) { return !noExtensions && HasExtension(e); };

    // 1. Every core name, whatever the level; callers test the capability first.
#define SEDGE_GLES_LOAD_ENTRY(type, name) LoadInto(name, #name);
    // Expands to one lookup per listed function, with the slot named exactly like the GL function.
    // Each slot is overwritten, so running Init again starts from fresh pointers and the fallbacks
    // below see null wherever the process image has no such symbol.
    SEDGE_GLES_ENTRY_POINTS(SEDGE_GLES_LOAD_ENTRY)
#undef SEDGE_GLES_LOAD_ENTRY

    // 2. The blend barrier is core only in ES 3.2.
    if (level != kGLContextLevelES32)
        glBlendBarrier = nullptr;
    // 3. Indexed blending of the ARB extension.
    const bool drawBuffersBlend = ext(kGLARB_draw_buffers_blend);
    // The ARB functions take the same arguments as the core ones, so they can sit in the same
    // slots and callers need not know which variant they reached.
    FillIfNull(glBlendFuncSeparatei, "glBlendFuncSeparateiARB", drawBuffersBlend);
    FillIfNull(glBlendEquationi, "glBlendEquationiARB", drawBuffersBlend);
    FillIfNull(glBlendEquationSeparatei, "glBlendEquationSeparateiARB", drawBuffersBlend);
    // 5. Multisample fallbacks.
    {
        // Here the extension function replaces the core one even if that was found, because
        // multisampled render-to-texture pairs its own renderbuffer storage with
        // glFramebufferTexture2DMultisampleEXT. The temporary protects the core pointer: if the
        // lookup gives null, the slot keeps what it had.
        PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC multisampleEXT = nullptr;
        LoadConfirmed(multisampleEXT, "glRenderbufferStorageMultisampleEXT", ext(kGLEXT_multisampled_render_to_texture));
        if (multisampleEXT)
            glRenderbufferStorageMultisample = multisampleEXT;
        FillIfNull(glFramebufferTexture2DMultisampleEXT, "glFramebufferTexture2DMultisampleEXT", ext(kGLEXT_multisampled_render_to_texture));
        // From here on the storage function is filled only if neither the core nor the EXT lookup
        // supplied one; IMG is preferred to APPLE and APPLE to NV.
        FillIfNull(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleIMG", ext(kGLIMG_multisampled_render_to_texture));
        FillIfNull(glFramebufferTexture2DMultisampleEXT, "glFramebufferTexture2DMultisampleIMG", ext(kGLIMG_multisampled_render_to_texture));
        FillIfNull(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleAPPLE", ext(kGLAPPLE_framebuffer_multisample));
        FillIfNull(glResolveMultisampleFramebufferAPPLE, "glResolveMultisampleFramebufferAPPLE", ext(kGLAPPLE_framebuffer_multisample));
        FillIfNull(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleNV", ext(kGLNV_framebuffer_multisample));
    }
    // 6. Debug output: core from ES 3.2, the KHR names below it.
    if (!IsLevelIn(level, 5, 13))
    {
        const bool khr = ext(kGLKHR_debug);
        // The slots are cleared because step 1 may have found the core names in the process image
        // although this level does not offer them. LoadConfirmed leaves a slot alone when
        // KHR_debug is missing, so without the clearing those pointers would survive.
        glDebugMessageControl = nullptr;
        glDebugMessageCallback = nullptr;
        glDebugMessageInsert = nullptr;
        glObjectLabel = nullptr;
        glGetObjectLabel = nullptr;
        glPushDebugGroup = nullptr;
        glPopDebugGroup = nullptr;
        LoadConfirmed(glDebugMessageControl, "glDebugMessageControlKHR", khr);
        LoadConfirmed(glDebugMessageCallback, "glDebugMessageCallbackKHR", khr);
        LoadConfirmed(glDebugMessageInsert, "glDebugMessageInsertKHR", khr);
        LoadConfirmed(glObjectLabel, "glObjectLabelKHR", khr);
        LoadConfirmed(glGetObjectLabel, "glGetObjectLabelKHR", khr);
        LoadConfirmed(glPushDebugGroup, "glPushDebugGroupKHR", khr);
        LoadConfirmed(glPopDebugGroup, "glPopDebugGroupKHR", khr);
    }
    FillIfNull(glPushGroupMarkerEXT, "glPushGroupMarkerEXT", ext(kGLEXT_debug_marker));
    FillIfNull(glPopGroupMarkerEXT, "glPopGroupMarkerEXT", ext(kGLEXT_debug_marker));
    FillIfNull(glLabelObjectEXT, "glLabelObjectEXT", ext(kGLEXT_debug_label));
    FillIfNull(glGetObjectLabelEXT, "glGetObjectLabelEXT", ext(kGLEXT_debug_label));
    // 7. Queries.
    const bool timerQuery = ext(kGLEXT_disjoint_timer_query);
    // A core query function found in step 1 stays in place; the EXT names serve contexts where
    // queries exist just through the timer extension.
    FillIfNull(glGenQueries, "glGenQueriesEXT", timerQuery);
    FillIfNull(glDeleteQueries, "glDeleteQueriesEXT", timerQuery);
    FillIfNull(glBeginQuery, "glBeginQueryEXT", timerQuery);
    FillIfNull(glEndQuery, "glEndQueryEXT", timerQuery);
    FillIfNull(glGetQueryObjectui64v, "glGetQueryObjectui64vEXT", timerQuery);
    FillIfNull(glGetQueryObjectui64v, "glGetQueryObjectui64vNV", !noExtensions);
    // 8. Texture buffers and views.
    if (level == kGLContextLevelES32 || IsLevelIn(level, 11, 13))
        LoadConfirmed(glTexBuffer, "glTexBuffer", true);
    else if (IsLevelIn(level, 3, 4))
    {
        // Cleared first so that without the extension the slot ends up null, and not with the core
        // pointer of step 1.
        glTexBuffer = nullptr;
        LoadConfirmed(glTexBuffer, "glTexBufferEXT", ext(kGLEXT_texture_buffer));
    }
    else
        glTexBuffer = nullptr;
    // Starts again from null and takes the first of three sources: the unsuffixed name on levels
    // 11 to 13 or with the ARB extension, then OES, then EXT. With none of them the slot stays
    // null.
    glTextureView = nullptr;
    if (IsLevelIn(level, 11, 13) || ext(kGLARB_texture_view))
        LoadConfirmed(glTextureView, "glTextureView", true);
    else if (ext(kGLOES_texture_view))
        LoadConfirmed(glTextureView, "glTextureViewOES", true);
    else if (ext(kGLEXT_texture_view))
        LoadConfirmed(glTextureView, "glTextureViewEXT", true);
    // 9. Extension-named fallbacks.
    FillIfNull(glTexImage3D, "glTexImage3DOES", ext(kGLOES_texture_3D));
    FillIfNull(glTexSubImage3D, "glTexSubImage3DOES", ext(kGLOES_texture_3D));
    FillIfNull(glBindVertexArray, "glBindVertexArrayOES", ext(kGLOES_vertex_array_object));
    FillIfNull(glDeleteVertexArrays, "glDeleteVertexArraysOES", ext(kGLOES_vertex_array_object));
    FillIfNull(glGenVertexArrays, "glGenVertexArraysOES", ext(kGLOES_vertex_array_object));
    // When both extensions are listed EXT is used and the NV name is not tried.
    if (ext(kGLEXT_draw_buffers))
        FillIfNull(glDrawBuffers, "glDrawBuffersEXT", true);
    else
        FillIfNull(glDrawBuffers, "glDrawBuffersNV", ext(kGLNV_draw_buffers));
    FillIfNull(glReadBuffer, "glReadBufferNV", ext(kGLNV_read_buffer));
    FillIfNull(glBlitFramebuffer, "glBlitFramebufferNV", ext(kGLNV_framebuffer_blit));
    // glDiscardFramebufferEXT has the same parameters as glInvalidateFramebuffer (target, count,
    // attachments), so it can stand in the same slot.
    if (glInvalidateFramebuffer == nullptr && ext(kGLEXT_discard_framebuffer))
        LoadConfirmed(glInvalidateFramebuffer, "glDiscardFramebufferEXT", true);
    if (ext(kGLEXT_map_buffer_range))
    {
        FillIfNull(glMapBufferRange, "glMapBufferRangeEXT", true);
        FillIfNull(glFlushMappedBufferRange, "glFlushMappedBufferRangeEXT", true);
        FillIfNull(glUnmapBuffer, "glUnmapBufferOES", true);
        FillIfNull(glUnmapBuffer, "glUnmapBufferEXT", true);
    }
    FillIfNull(glUnmapBuffer, "glUnmapBufferOES", ext(kGLOES_mapbuffer));
    FillIfNull(glGetProgramBinary, "glGetProgramBinaryOES", ext(kGLOES_get_program_binary));
    FillIfNull(glProgramBinary, "glProgramBinaryOES", ext(kGLOES_get_program_binary));
    FillIfNull(glEGLImageTargetTexture2DOES, "glEGLImageTargetTexture2DOES", ext(kGLOES_EGL_image));
    // The OES and EXT forms of this function are interchangeable for callers; OES is taken when
    // the driver lists both. The tessellation and base-vertex blocks below choose in the same way.
    if (ext(kGLOES_copy_image))
        FillIfNull(glCopyImageSubData, "glCopyImageSubDataOES", true);
    else
        FillIfNull(glCopyImageSubData, "glCopyImageSubDataEXT", ext(kGLEXT_copy_image));
    if (ext(kGLOES_tessellation_shader))
        FillIfNull(glPatchParameteri, "glPatchParameteriOES", true);
    else
        FillIfNull(glPatchParameteri, "glPatchParameteriEXT", ext(kGLEXT_tessellation_shader));
    if (ext(kGLOES_draw_elements_base_vertex))
    {
        FillIfNull(glDrawElementsBaseVertex, "glDrawElementsBaseVertexOES", true);
        FillIfNull(glDrawElementsInstancedBaseVertex, "glDrawElementsInstancedBaseVertexOES", true);
    }
    else if (ext(kGLEXT_draw_elements_base_vertex))
    {
        FillIfNull(glDrawElementsBaseVertex, "glDrawElementsBaseVertexEXT", true);
        FillIfNull(glDrawElementsInstancedBaseVertex, "glDrawElementsInstancedBaseVertexEXT", true);
    }
    if (ext(kGLARB_sparse_texture))
        FillIfNull(glTexPageCommitment, "glTexPageCommitmentARB", true);
    else
        FillIfNull(glTexPageCommitment, "glTexPageCommitmentEXT", ext(kGLEXT_sparse_texture));
    FillIfNull(glTexStorage2D, "glTexStorage2DEXT", ext(kGLEXT_texture_storage));
    FillIfNull(glTexStorage3D, "glTexStorage3DEXT", ext(kGLEXT_texture_storage));
    if (ext(kGLKHR_blend_equation_advanced))
        FillIfNull(glBlendBarrier, "glBlendBarrierKHR", true);
    else
        FillIfNull(glBlendBarrier, "glBlendBarrierNV", ext(kGLNV_blend_equation_advanced));
    // 10. Multiview.
    if (IsLevelIn(level, 2, 5) && ext(kGLOVR_multiview))
    {
        FillIfNull(glFramebufferTextureMultiviewOVR, "glFramebufferTextureMultiviewOVR", true);
        FillIfNull(glFramebufferTextureMultisampleMultiviewOVR, "glFramebufferTextureMultisampleMultiviewOVR",
            ext(kGLOVR_multiview_multisampled_render_to_texture));
    }
    // 11. Late fallbacks.
    FillIfNull(glTexStorage2DMultisample, "glTexStorage2DMultisample", IsLevelIn(level, 3, 13));
    FillIfNull(glGetTextureParameteriv, "glGetTextureParameteriv", ext(kGLARB_direct_state_access));
}

// Appends the driver's extension names, either by splitting the one long string or by asking for
// each name by index. With "no-extensions", or before glGetString is loaded, it adds nothing, and
// the device then runs as if the driver had listed none.
void ApiGLES::QueryExtensionList(std::vector<std::string_view>& list)
{
    if (HasArgument("no-extensions") || glGetString == nullptr)
        return;
    const int32_t level = m_Caps->level;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // ES devices of this renderer family are sent down the single-string path even when the
    // indexed query is available. strstr finds the text anywhere in the renderer name, and a null
    // name simply counts as no match.
    const bool adreno3 = IsESLevel(level) && renderer && std::strstr(renderer, "Adreno (TM) 3");
    if (level == kGLContextLevelES20 || adreno3 || glGetStringi == nullptr)
    {
        const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (all == nullptr)
            return;
        std::string_view text(all);
        // Splits at spaces. For "GL_A GL_B" the first find gives end 4 and adds four characters;
        // start becomes 5, no further space is found, so end is the length 9 and the second name
        // is added. Start is then 10, which ends the loop. Two spaces in a row give end equal to
        // start, and no empty name is added.
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find(' ', start);
            if (end == std::string_view::npos)
                end = text.size();
            if (end > start)
                list.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return;
    }
    // Starts at 0, so the loop below does not run if GL refuses the query and leaves the variable
    // untouched.
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
        if (const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i))))
            list.push_back(name);
}

// Asks GL itself and not the registry that Init filled, so it also answers for names the engine
// keeps no number for. Each call walks the driver's list again, which makes it a poor fit for
// per-frame code.
bool ApiGLES::QueryExtension(const char* name)
{
    if (HasArgument("no-extensions") || name == nullptr || glGetString == nullptr)
        return false;
    if (m_Caps->level == kGLContextLevelES20 || glGetStringi == nullptr)
        return ExtensionListHasName(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const char* entry = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        // Compares whole names: asking for GL_EXT_texture does not match an entry
        // GL_EXT_texture_storage.
        if (entry && std::strcmp(entry, name) == 0)
            return true;
    }
    return false;
}

// Brings a context to a known state and rebuilds the shadow to match. It must run with the context
// current, and again whenever code outside this class has changed GL state or another context has
// been made current. A null device keeps the one given earlier.
void ApiGLES::Reset(GfxDeviceGLES* device)
{
    if (device)
        m_Device = device;
    m_CurrentContext = SedgeCurrentContextGLES();
    m_Thread = pthread_self();
    // While this is false the setters that consult it skip their comparison and really call GL.
    // That is what lets the code below use them although the shadow still holds values from
    // before.
    m_CacheValid = false;
    m_Capabilities = 0;
    const GraphicsCapsGLES& caps = *m_Caps;
    const int32_t level = caps.level;

    // m_Capabilities was just zeroed and already says "off", yet glDisable is still sent because
    // the cache is marked invalid. The driver's real state is unknown at this point.
    for (int32_t c : {kGLDepthTest, kGLBlend, kGLSampleAlphaToCoverage, kGLStencilTest, kGLPolygonOffsetFill, kGLScissorTest})
        Disable(c);
    if (caps.hasFramebufferSRGBEnable)
        Disable(kGLFramebufferSRGB);
    Enable(kGLDither);
    if (IsDesktopLevel(level) && caps.hasMultisampledRenderTargets)
        Enable(kGLMultisample);
    if (caps.hasSeamlessCubemap)
        Enable(kGLTextureCubeMapSeamless);
    if (caps.hasProgramPointSize)
        Enable(kGLProgramPointSize);

    // GL writes no depth while the depth test is off. Turning the test on with GL_ALWAYS lets each
    // fragment pass and leaves the depth mask alone to decide about writes, which start out
    // disabled.
    glDepthMask(GL_FALSE);
    Enable(kGLDepthTest);
    glDepthFunc(GL_ALWAYS);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    for (GLenum face : {GL_FRONT, GL_BACK})
    {
        glStencilFuncSeparate(face, GL_ALWAYS, 0, 0xFF);
        glStencilOpSeparate(face, GL_KEEP, GL_KEEP, GL_KEEP);
    }
    glStencilMask(0xFF);
    // SetStencilState compares these two fields without looking at m_CacheValid, so they must be
    // reset by hand. Otherwise the first state set after a Reset could be skipped although GL now
    // holds the defaults from above.
    m_StencilState = nullptr;
    m_StencilReference = -1;

    m_CullMode = -1;
    SetCullMode(2);
    glFrontFace(GL_CW);
    if (IsDesktopLevel(level))
    {
        m_PolygonMode = -1;
        SetPolygonMode(false);
    }
    // Pretends that each distance is enabled, so that the call below finds a difference for each
    // one the driver has and turns it off. With 8 distances the valid mask is 0xFF, old is 0xFF,
    // the new mask is 0, and eight glDisable calls follow.
    m_ClipDistances = 0xFFFFFFFFu;
    EnableClipDistances(0);

    // Units past the driver's count keep the unknown mark; the loop gives the real units a
    // matching pair of shadow value and GL binding.
    std::fill(std::begin(m_SamplerNames), std::end(m_SamplerNames), 0xFFFFFFFFu);
    if (caps.hasSamplerObjects)
    {
        const int32_t units = std::min<int32_t>(caps.textureUnitCount, kMaxTextureUnits);
        for (int32_t unit = 0; unit < units; ++unit)
        {
            m_SamplerNames[unit] = 0;
            glBindSampler(GLuint(unit), 0);
        }
    }

    // Marks the tracked targets unknown first; a target is set to 0 just after GL has really been
    // told so. Targets the context lacks keep the mark, since binding them would be a GL error.
    std::fill(std::begin(m_Buffers), std::end(m_Buffers), 0xFFFFFFFFu);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_Buffers[kGLArrayBuffer] = m_Buffers[kGLElementArrayBuffer] = 0;
    if (caps.hasIndirectDraw)
    {
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
        m_Buffers[kGLDrawIndirectBuffer] = 0;
    }
    if (caps.hasCopyBuffer)
    {
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        m_Buffers[kGLCopyReadBuffer] = m_Buffers[kGLCopyWriteBuffer] = 0;
    }
    if (caps.hasUniformBuffers)
        for (int32_t point = 0; point < std::min<int32_t>(caps.maxUniformBufferBindings, kMaxUniformBufferBindings); ++point)
        {
            m_UniformBuffers[point] = UniformBufferBinding();
            glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(point), 0);
            m_UniformBuffers[point].name = 0;
        }
    // No patch size is sent here. The impossible value makes the next SetPatchVertices differ from
    // the shadow and reach GL.
    m_PatchVertices = -1;
    if (caps.maxTransformFeedbackBuffers > 0 && glBindBufferBase)
        for (int32_t point = 0; point < std::min<int32_t>(caps.maxTransformFeedbackBuffers, kMaxTransformFeedbackBindings); ++point)
        {
            glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, GLuint(point), 0);
            m_TransformFeedbackBuffers[point] = 0;
        }
    if (HasCompute())
    {
        for (int32_t point = 0; point < std::min<int32_t>(caps.maxShaderStorageBufferBindings, kMaxShaderStorageBindings); ++point)
        {
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(point), 0);
            m_ShaderStorageBuffers[point] = 0;
        }
        for (int32_t point = 0; point < std::min<int32_t>(caps.maxAtomicCounterBufferBindings, kMaxAtomicCounterBindings); ++point)
        {
            glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, GLuint(point), 0);
            m_AtomicCounterBuffers[point] = 0;
        }
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, 0);
        m_Buffers[kGLDispatchIndirectBuffer] = 0;
    }

    m_Program = 0;
    m_ProgramUsesTessellation = 0;
    glUseProgram(0);
    m_ActiveUnit = -1;
    // Runs from the last unit down to 0 so that unit 0 is the active one when the loop ends,
    // because BindTexture activates each unit it touches.
    for (int32_t unit = std::min<int32_t>(caps.textureUnitCount, kMaxTextureUnits) - 1; unit >= 0; --unit)
    {
        m_TextureNames[unit] = 0xFFFFFFFFu;
        BindTexture(unit, 0, GL_TEXTURE_2D);
    }

    // ES 2.0 has no GL_UNPACK_ROW_LENGTH and would answer with an invalid enum.
    if (IsLevelIn(level, 2, 13))
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Rows are packed without padding in both directions. A row of three RGB8 texels is 9 bytes;
    // with GL's default alignment of 4 the driver would expect the next row at byte 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // BindFramebuffer does not look at m_CacheValid, so the shadow needs a value that no real
    // handle equals. If an old name 0 stayed here, binding framebuffer 0 would be skipped.
    m_Framebuffers[0] = m_Framebuffers[1] = GLObjectHandle {0xFFFFFFFFu, kNoGLContextHandle};
    const GLObjectHandle defaultFramebuffer = m_Device ? m_Device->GetDefaultFramebufferHandle() : GLObjectHandle {0, m_CurrentContext};
    BindFramebuffer(0, defaultFramebuffer);
    BindFramebuffer(1, GLObjectHandle {0, m_CurrentContext});

    // Read from the device before the vertex array is bound, because the attribute calls below act
    // on whichever vertex array is current.
    m_DefaultVertexArray = m_Device ? m_Device->GetDefaultVertexArray() : GLObjectHandle();
    if (caps.hasVertexArrayObject || glBindVertexArray)
    {
        m_VertexArray = GLObjectHandle {0xFFFFFFFFu, kNoGLContextHandle};
        BindVertexArray(m_DefaultVertexArray);
    }
    m_EnabledAttributes = 0xFFFFFFFFu;
    // Switches the attributes off in the default vertex array and resets their slots, so that the
    // first real SetVertexAttribute finds a difference and sends its pointer.
    for (uint32_t attribute = 0; attribute < uint32_t(std::min<int32_t>(caps.maxVertexAttribs, kMaxVertexAttribs)); ++attribute)
        DisableVertexAttribute(attribute);
    m_EnabledAttributes = 0;
    // Has to stay last: from here on the setters trust the shadow, which is complete only now.
    m_CacheValid = true;
}

// --- Cached setters -------------------------------------------------------

void ApiGLES::Enable(int32_t capability)
{
    // The index is used unchecked for the shift and the table, so it must be one of the engine's
    // capability numbers.
    const uint32_t bit = 1u << capability;
    if (m_CacheValid && (m_Capabilities & bit))
        return;
    m_Capabilities |= bit;
    // Counts calls that really go to GL; the early return above leaves the counter alone. The
    // counters in the other setters work the same way.
    ++m_Counters.enable;
    glEnable(kCapabilities[capability]);
}

void ApiGLES::Disable(int32_t capability)
{
    const uint32_t bit = 1u << capability;
    if (m_CacheValid && !(m_Capabilities & bit))
        return;
    m_Capabilities &= ~bit;
    ++m_Counters.disable;
    glDisable(kCapabilities[capability]);
}

void ApiGLES::ActiveTexture(int32_t unit)
{
    if (m_CacheValid && m_ActiveUnit == unit)
        return;
    m_ActiveUnit = unit;
    ++m_Counters.activeTexture;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
}

// Binds to a numbered unit and leaves that unit active. A unit outside the tracked range is
// ignored without an error. The target is stored beside the name because UnbindTextureEverywhere
// must later unbind through the same target.
void ApiGLES::BindTexture(int32_t unit, uint32_t name, uint32_t target)
{
    if (unit < 0 || unit >= kMaxTextureUnits)
        return;
    if (m_CacheValid && m_TextureNames[unit] == name)
        return;
    ActiveTexture(unit);
    m_TextureNames[unit] = name;
    m_TextureTargets[unit] = target;
    ++m_Counters.bindTexture;
    glBindTexture(target, name);
}

void ApiGLES::BindTextureOnCurrentUnit(uint32_t name, uint32_t target)
{
    // With the active unit unknown, unit 0 is made active first. Without that the bind would land
    // on whatever unit GL has selected while the shadow filed it under unit 0.
    const int32_t unit = m_ActiveUnit < 0 ? 0 : m_ActiveUnit;
    if (m_ActiveUnit < 0)
        ActiveTexture(0);
    if (m_CacheValid && m_TextureNames[unit] == name && m_TextureTargets[unit] == target)
        return;
    m_TextureNames[unit] = name;
    m_TextureTargets[unit] = target;
    ++m_Counters.bindTexture;
    glBindTexture(target, name);
}

// Puts 0 in place of the texture on each unit that holds it, so it should be called while the name
// is still valid. Unbinding has to switch units, so the previously active one is restored at the
// end unless it was unknown.
void ApiGLES::UnbindTextureEverywhere(uint32_t name)
{
    const int32_t previous = m_ActiveUnit;
    const int32_t units = std::min<int32_t>(m_Caps->textureUnitCount, kMaxTextureUnits);
    for (int32_t unit = 0; unit < units; ++unit)
        if (m_TextureNames[unit] == name)
        {
            ActiveTexture(unit);
            glBindTexture(m_TextureTargets[unit], 0);
            m_TextureNames[unit] = 0;
        }
    if (previous >= 0)
        ActiveTexture(previous);
}

// Changes just the shadow and sends nothing to GL. It suits a texture that is being deleted: GL
// drops its bindings and may hand the same number to a new texture, and a leftover entry would
// make the bind of that new texture look redundant.
void ApiGLES::ForgetTextureBinding(uint32_t name)
{
    for (uint32_t& cached : m_TextureNames)
        if (cached == name)
            cached = 0xFFFFFFFFu;
}

void ApiGLES::BindSampler(int32_t unit, uint32_t sampler)
{
    if (unit < 0 || unit >= kMaxTextureUnits)
        return;
    if (m_CacheValid && m_SamplerNames[unit] == sampler)
        return;
    m_SamplerNames[unit] = sampler;
    ++m_Counters.bindSampler;
    glBindSampler(GLuint(unit), sampler);
}

// Kind 0 is the draw framebuffer and kind 1 the read one; just the lowest bit counts. It compares
// without asking m_CacheValid, so a forced bind needs the shadow set to the unknown handle first,
// as Reset does.
void ApiGLES::BindFramebuffer(int32_t kind, const GLObjectHandle& handle)
{
    GLObjectHandle& cached = m_Framebuffers[kind & 1];
    // Name 0 is the default framebuffer of whatever context is current, so two handles with name 0
    // count as equal even if their contexts differ.
    if ((handle.name == 0 && cached.name == 0) || cached == handle)
        return;
    cached = handle;
    // Without separate read and draw targets a single bind changes both, so the other shadow entry
    // has to follow.
    if (!m_Caps->hasReadDrawFramebuffer)
        m_Framebuffers[(kind & 1) ^ 1] = handle;
    // Another context's framebuffer: a name GL never hands out, so GL refuses the call.
    const uint32_t name = handle.name != 0 && handle.context != m_CurrentContext ? 0xFFFFFFFFu : handle.name;
    ++m_Counters.bindFramebuffer;
    glBindFramebuffer(m_Translate->GetFramebufferTarget(kind), name);
}

void ApiGLES::BindVertexArray(const GLObjectHandle& handle)
{
    if (glBindVertexArray == nullptr)
        return;
    if (m_CacheValid && m_VertexArray == handle)
        return;
    m_VertexArray = handle;
    // Vertex arrays are not shared between contexts, so the same number may belong to a different
    // object here. A handle from another context is turned into a name GL does not know instead of
    // binding that stranger.
    const uint32_t name = handle.name != 0 && handle.context != m_CurrentContext ? 0xFFFFFFFFu : handle.name;
    glBindVertexArray(name);
}

// GL answers true just for a name that has been bound at least once, so a handle fresh from
// GenVertexArray still gives false. So does a handle made in another context.
bool ApiGLES::IsVertexArray(const GLObjectHandle& handle)
{
    if (glIsVertexArray == nullptr || handle.context != m_CurrentContext)
        return false;
    return glIsVertexArray(handle.name) == GL_TRUE;
}

GLObjectHandle ApiGLES::GenVertexArray()
{
    GLObjectHandle handle;
    // The context is recorded in the handle even if vertex arrays are unavailable; in that case
    // the name keeps the handle's default value.
    handle.context = m_CurrentContext;
    if (glGenVertexArrays)
        glGenVertexArrays(1, &handle.name);
    return handle;
}

// The tessellation flag is stored with the program and read by the draw methods, which then draw
// patches. It is not compared: binding the current program again with another flag returns early
// and keeps the old flag, so a program must be passed with the same flag each time.
void ApiGLES::UseProgram(uint32_t program, bool usesTessellation)
{
    if (m_CacheValid && m_Program == program)
        return;
    m_Program = program;
    m_ProgramUsesTessellation = usesTessellation ? 1 : 0;
    ++m_Counters.useProgram;
    glUseProgram(program);
}

// Culling off is a disabled capability, while front and back are a face setting plus the enabled
// capability. A mode that is neither off nor front culls back faces.
void ApiGLES::SetCullMode(int32_t mode)
{
    if (m_CacheValid && m_CullMode == mode)
        return;
    m_CullMode = mode;
    ++m_Counters.cullFace;
    if (mode == kCullOff)
        Disable(kGLCullFace);
    else
    {
        glCullFace(mode == kCullFront ? GL_FRONT : GL_BACK);
        Enable(kGLCullFace);
    }
}

void ApiGLES::SetPolygonMode(bool wireframe)
{
    if (!m_Caps->hasPolygonMode || glPolygonMode == nullptr)
        return;
    // The field holds 1 for lines, 0 for filled and -1 for unknown, so after Reset either argument
    // differs from it.
    if (m_CacheValid && m_PolygonMode == (wireframe ? 1 : 0))
        return;
    m_PolygonMode = wireframe ? 1 : 0;
    if (wireframe)
    {
        // GL applies the polygon offset to polygons drawn as lines only while this separate switch
        // is on, so it follows the mode.
        Enable(kGLPolygonOffsetLine);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    else
    {
        Disable(kGLPolygonOffsetLine);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
}

// Compares the address of the state and the reference value. Editing a state object in place would
// go unnoticed, so an object must stay unchanged and alive as long as it may be the current one.
// The reference is part of the test because GL takes it together with the compare function.
void ApiGLES::SetStencilState(const GLStencilState* state, int32_t reference)
{
    // Stencil objects are deduplicated: identity says equality.
    if (state == nullptr || (m_StencilState == state && m_StencilReference == reference))
        return;
    m_StencilState = state;
    m_StencilReference = reference;
    ++m_Counters.stencil;
    const GfxStencilState& s = state->sourceState;
    if (s.stencilEnable)
        Enable(kGLStencilTest);
    else
        Disable(kGLStencilTest);
    glStencilFuncSeparate(GL_FRONT, state->frontFunc, reference, s.readMask);
    glStencilOpSeparate(GL_FRONT, state->frontFail, state->frontZFail, state->frontPass);
    glStencilFuncSeparate(GL_BACK, state->backFunc, reference, s.readMask);
    glStencilOpSeparate(GL_BACK, state->backFail, state->backZFail, state->backPass);
    glStencilMask(s.writeMask);
}

// Does nothing without tessellation support, where the function pointer is null. GL otherwise cuts
// the vertex stream into patches of this size, 3 by default.
void ApiGLES::SetPatchVertices(int32_t count)
{
    if (glPatchParameteri == nullptr || (m_CacheValid && m_PatchVertices == count))
        return;
    m_PatchVertices = count;
    glPatchParameteri(GL_PATCH_VERTICES, count);
}

void ApiGLES::EnableClipDistances(uint32_t mask)
{
    if (!m_Caps->hasClipDistance)
        return;
    // Only the distances the driver has: enabling GL_CLIP_DISTANCE0 + n beyond them is an invalid enum.
    const uint32_t count = uint32_t(m_Caps->maxClipDistances);
    // Builds a mask with one bit per available distance: a count of 8 gives 0xFF. The case of 32
    // is separate because shifting a 32-bit value by 32 is undefined.
    const uint32_t valid = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
    mask &= valid;
    const uint32_t old = m_ClipDistances & valid;
    const uint32_t both = old | mask;
    // Calls GL just for bits that differ. With old 0b011 and new 0b110, bit 0 is disabled, bit 2
    // enabled and bit 1 left alone. The loop ends as soon as no higher bit is set in either mask,
    // and testing bit < 32 first avoids a shift by 32.
    for (uint32_t bit = 0; bit < 32 && (both >> bit) != 0; ++bit)
        if (((old ^ mask) >> bit) & 1u)
        {
            if ((mask >> bit) & 1u)
                glEnable(GL_CLIP_DISTANCE0 + bit);
            else
                glDisable(GL_CLIP_DISTANCE0 + bit);
        }
    m_ClipDistances = mask;
}

// Describes one vertex input in one of two forms. A non-zero stride reads it from the buffer at
// the byte offset; stride 0 switches the array off and feeds each vertex the same constant, with
// format and offset choosing the value.
void ApiGLES::SetVertexAttribute(uint32_t attribute, uint32_t buffer, int32_t vertexFormat, uint32_t components,
    uint32_t stride, uint64_t offset)
{
    if (attribute >= kMaxVertexAttribs)
        return;
    if (stride != 0)
    {
        if (!m_CacheValid || !((m_EnabledAttributes >> attribute) & 1u))
        {
            m_EnabledAttributes |= 1u << attribute;
            glEnableVertexAttribArray(attribute);
        }
    }
    else
        DisableVertexAttribute(attribute);
    // The comparison works for constants too. The first switch to stride 0 clears the slot and the
    // constant is sent; a repeat finds the attribute already disabled, leaves the slot alone and
    // returns here.
    VertexAttribute& slot = m_Attributes[attribute];
    if (m_CacheValid && slot.buffer == buffer && slot.format == vertexFormat && slot.components == components
        && slot.stride == stride && slot.offset == offset)
        return;
    slot.buffer = buffer;
    slot.format = int16_t(vertexFormat);
    slot.components = uint16_t(components);
    slot.stride = stride;
    slot.offset = offset;
    ++m_Counters.vertexAttribute;
    // The low 32 bits hold the GL component type; the integer and normalized flags are separate
    // bits that are tested below and masked off before the type reaches GL.
    const uint64_t type = m_Translate->GetVertexType(uint32_t(vertexFormat));
    if (stride != 0)
    {
        // glVertexAttribPointer captures the buffer bound to GL_ARRAY_BUFFER at the time of the
        // call, so the bind has to come first. It is done directly because BindBuffer may redirect
        // to the upload target.
        if (!m_CacheValid || m_Buffers[kGLArrayBuffer] != buffer)
        {
            m_Buffers[kGLArrayBuffer] = buffer;
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
        }
        const void* pointer = reinterpret_cast<const void*>(uintptr_t(offset));
        if (type & TranslateGLES::kVertexInteger)
            glVertexAttribIPointer(attribute, GLint(components), GLenum(type & 0xFFFFFFFFu), GLsizei(stride), pointer);
        else
            glVertexAttribPointer(attribute, GLint(components), GLenum(type & 0xFFFFFFFFu),
                (type & TranslateGLES::kVertexNormalized) ? GL_TRUE : GL_FALSE, GLsizei(stride), pointer);
        return;
    }
    // With stride 0 the offset is no address but a selector. For format 0, a non-zero offset gives
    // (1, 0, 0, -1) and zero gives (0, 0, -1, 0). For other formats, 4 gives all ones, 8 gives (0,
    // 0, 1, 0), 12 gives (1, 0, 0, 1), 16 gives (1, 0, 0, 0), and any other value gives zeros.
    float constant[4] = {0, 0, 0, 0};
    if (vertexFormat == 0)
    {
        const float withOffset[4] = {1, 0, 0, -1}, without[4] = {0, 0, -1, 0};
        std::memcpy(constant, offset ? withOffset : without, sizeof(constant));
    }
    else
        switch (offset)
        {
            case 4: constant[0] = constant[1] = constant[2] = constant[3] = 1; break;
            case 8: constant[2] = 1; break;
            case 12: constant[0] = 1; constant[3] = 1; break;
            case 16: constant[0] = 1; break;
            default: break;
        }
    glVertexAttrib4fv(attribute, constant);
}

void ApiGLES::DisableVertexAttribute(uint32_t attribute)
{
    if (attribute >= kMaxVertexAttribs)
        return;
    if (m_CacheValid && !((m_EnabledAttributes >> attribute) & 1u))
        return;
    m_EnabledAttributes &= ~(1u << attribute);
    // Forgetting the description makes the next SetVertexAttribute send the pointer again when the
    // attribute is re-enabled.
    m_Attributes[attribute] = VertexAttribute();
    glDisableVertexAttribArray(attribute);
}

// Binds for an upload or a mapping and returns the GL target that was really used. Callers must
// pass that return value to the following GL call, not the target they asked for: a request for
// the array buffer may come back as GL_COPY_WRITE_BUFFER.
uint32_t ApiGLES::BindBuffer(uint32_t name, int32_t target)
{
    // Uploads go through one target (copy-write where it exists) so that the
    // element-array and uniform bindings stay untouched between draws.
    const int32_t used = m_Caps->useRequestedTargetForUploads ? target : m_Caps->bufferUploadTarget;
    // The element-array binding goes through its own method because a change there must also mark
    // the device state.
    if (used == kGLElementArrayBuffer)
    {
        BindElementArrayBuffer(name);
        return GL_ELEMENT_ARRAY_BUFFER;
    }
    if (used < 6 && (!m_CacheValid || m_Buffers[used] != name))
    {
        m_Buffers[used] = name;
        ++m_Counters.bindBuffer;
        glBindBuffer(kBufferTargets[used], name);
    }
    return kBufferTargets[used];
}

// Called when the element-array binding changes, both on a bind and when the bound buffer is
// deleted. The device state may not exist yet, hence the null check.
void ApiGLES::MarkTransformChanged()
{
    if (gDeviceStateGLES)
        gDeviceStateGLES->transformChanged = 1;
}

void ApiGLES::BindElementArrayBuffer(uint32_t name)
{
    if (m_CacheValid && m_Buffers[kGLElementArrayBuffer] == name)
        return;
    m_Buffers[kGLElementArrayBuffer] = name;
    ++m_Counters.bindBuffer;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    MarkTransformChanged();
}

// Accepts just the dispatch and draw indirect targets and silently ignores others.
// DispatchIndirect and the indirect draws call it so that GL reads their arguments from the right
// buffer.
void ApiGLES::BindIndirectBuffer(int32_t target, uint32_t name)
{
    if (target != kGLDispatchIndirectBuffer && target != kGLDrawIndirectBuffer)
        return;
    if (m_CacheValid && m_Buffers[target] == name)
        return;
    m_Buffers[target] = name;
    glBindBuffer(kBufferTargets[target], name);
}

// A whole-buffer binding is recorded as offset 0 and size 0. It therefore differs from a range
// with a real size, and going from a range of a buffer to all of the same buffer reaches GL again.
void ApiGLES::BindUniformBuffer(int32_t point, uint32_t name)
{
    if (point < 0 || point >= kMaxUniformBufferBindings)
        return;
    UniformBufferBinding& b = m_UniformBuffers[point];
    if (m_CacheValid && b.name == name && b.offset == 0 && b.size == 0)
        return;
    b.name = name;
    b.offset = 0;
    b.size = 0;
    glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(point), name);
}

// The three values together identify the binding, so moving through one large buffer rebinds at
// each new offset. GL requires the offset to be a multiple of its uniform buffer offset alignment;
// that is left to the caller.
void ApiGLES::BindUniformBufferRange(int32_t point, uint32_t name, int64_t offset, int64_t size)
{
    if (point < 0 || point >= kMaxUniformBufferBindings)
        return;
    UniformBufferBinding& b = m_UniformBuffers[point];
    if (m_CacheValid && b.name == name && b.offset == offset && b.size == size)
        return;
    b.name = name;
    b.offset = offset;
    b.size = size;
    glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(point), name, GLintptr(offset), GLsizeiptr(size));
}

void ApiGLES::BindShaderStorageBuffer(int32_t point, uint32_t name)
{
    if (point < 0 || point >= kMaxShaderStorageBindings || (m_CacheValid && m_ShaderStorageBuffers[point] == name))
        return;
    m_ShaderStorageBuffers[point] = name;
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(point), name);
}

void ApiGLES::BindAtomicCounterBuffer(int32_t point, uint32_t name)
{
    if (point < 0 || point >= kMaxAtomicCounterBindings || (m_CacheValid && m_AtomicCounterBuffers[point] == name))
        return;
    m_AtomicCounterBuffers[point] = name;
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, GLuint(point), name);
}

// GL reads the three group counts from the buffer at this byte offset, so the compute program must
// be current before the call.
void ApiGLES::DispatchIndirect(uint32_t buffer, int64_t offset)
{
    BindIndirectBuffer(kGLDispatchIndirectBuffer, buffer);
    glDispatchComputeIndirect(GLintptr(offset));
}

// Records the handle and nothing else: it neither makes the context current nor touches the
// shadow. From here on, framebuffer and vertex array handles of other contexts bind as the invalid
// name.
bool ApiGLES::SetCurrentContext(uint64_t handle)
{
    if (handle == kNoGLContextHandle)
        return false;
    m_CurrentContext = handle;
    return true;
}

// Mode 0 hands the queued commands to the GPU and returns, mode 1 also waits until they are done,
// and another value does nothing.
void ApiGLES::Submit(int32_t mode)
{
    if (mode == 0)
        glFlush();
    else if (mode == 1)
        glFinish();
}

// --- Shaders and programs -------------------------------------------------

uint32_t ApiGLES::CreateShader(int32_t stage, const char* source)
{
    // Starts the compilation without asking for its result; CheckShader does that and must run
    // before the shader is relied on. The source has to end in a zero byte, because no length is
    // passed.
    const uint32_t shader = glCreateShader(TranslateGLES::ShaderStage(stage));
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// On failure the log is reported, the shader deleted and the caller's variable set to 0xFFFFFFFF,
// which CreateGraphicsProgram and DeleteShader accept as "no shader". On success the variable is
// unchanged.
bool ApiGLES::CheckShader(uint32_t& shader)
{
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 1)
        return true;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 0)
    {
        // The extra zero byte keeps the text terminated even if the driver writes less than it
        // announced.
        std::vector<char> log(size_t(length) + 1, '\0');
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        PrintConsole("%s\n", log.data());
    }
    else
    {
        LogEntryData entry;
        entry.message = "GLSL compilation failed, no infolog provided";
        entry.file = "./Runtime/GfxDevice/opengles/ApiGLES";
        entry.mode = kError;
        PostLogEntry(entry);
    }
    DeleteShader(shader);
    return false;
}

void ApiGLES::DeleteShader(uint32_t& shader)
{
    // GL keeps a shader that is still attached to a program until it is detached, so deleting one
    // right after linking does no harm to the program. The caller's variable is marked deleted in
    // either case.
    if (shader != 0 && shader != 0xFFFFFFFFu)
        glDeleteShader(shader);
    shader = 0xFFFFFFFFu;
}

// Attaches the stages that exist, taking 0 and 0xFFFFFFFF as absent, but does not link. The caller
// follows with LinkProgram and CheckProgram, and settings that must precede the link belong in
// between. CreateComputeProgram links on its own.
uint32_t ApiGLES::CreateGraphicsProgram(uint32_t vertex, uint32_t hull, uint32_t domain, uint32_t geometry, uint32_t fragment)
{
    const uint32_t program = glCreateProgram();
    for (uint32_t shader : {vertex, hull, domain, geometry, fragment})
        if (shader != 0 && shader != 0xFFFFFFFFu)
            glAttachShader(program, shader);
    return program;
}

uint32_t ApiGLES::CreateComputeProgram(uint32_t shader)
{
    const uint32_t program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    return program;
}

void ApiGLES::LinkProgram(uint32_t program) { glLinkProgram(program); }

// Mirrors CheckShader for the link step: on failure it logs, deletes the program and leaves
// 0xFFFFFFFF in the caller's variable.
bool ApiGLES::CheckProgram(uint32_t& program)
{
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == 1)
        return true;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    core::string message;
    if (length > 0)
    {
        std::vector<char> log(size_t(length) + 1, '\0');
        glGetProgramInfoLog(program, length, nullptr, log.data());
        message = FormatText("-------- GLSL link error: %s\n\n", log.data());
    }
    else
        message = "-------- GLSL link failed, no info log provided.";
    LogEntryData entry;
    // The entry holds just a pointer into message, so the string has to live until PostLogEntry
    // returns.
    entry.message = message.c_str();
    entry.file = "./Runtime/GfxDevice/opengles/ApiGLES";
    entry.mode = kError;
    PostLogEntry(entry);
    DeleteProgram(program);
    return false;
}

void ApiGLES::DeleteProgram(uint32_t& program)
{
    if (program == 0 || program == 0xFFFFFFFFu)
        return;
    // GL postpones deleting a program that is in use, so the current one is released first.
    // Clearing the shadow matters as well: GL may reuse the number, and UseProgram would then take
    // the new program for the old one.
    if (m_Program == program)
    {
        m_Program = 0;
        m_ProgramUsesTessellation = 0;
        glUseProgram(0);
    }
    glDeleteProgram(program);
    program = 0xFFFFFFFFu;
}

// Releases the program's hold on its shaders so that those already deleted can be freed; a linked
// program runs without them. It must be given stages that are attached, with 0 and 0xFFFFFFFF
// again meaning absent.
void ApiGLES::DetachShaders(uint32_t program, uint32_t vertex, uint32_t hull, uint32_t domain, uint32_t geometry, uint32_t fragment)
{
    for (uint32_t shader : {vertex, hull, domain, geometry, fragment})
        if (shader != 0 && shader != 0xFFFFFFFFu)
            glDetachShader(program, shader);
}

// --- Framebuffers and renderbuffers ---------------------------------------

GLObjectHandle ApiGLES::GenFramebuffer()
{
    GLObjectHandle handle;
    // Framebuffer names are valid in one context only, so the handle carries the context it was
    // created in. BindFramebuffer and DeleteFramebuffer compare it.
    handle.context = m_CurrentContext;
    glGenFramebuffers(1, &handle.name);
    return handle;
}

// If the framebuffer is bound, the fallback takes its place first, so the shadow does not keep a
// dead name. The caller's handle ends up as the unknown handle, which makes a second call
// harmless; name 0 is refused because the default framebuffer is not ours to delete.
void ApiGLES::DeleteFramebuffer(GLObjectHandle& framebuffer, GLObjectHandle fallback)
{
    if (framebuffer.name == 0 || (framebuffer.name == 0xFFFFFFFFu && framebuffer.context == kNoGLContextHandle))
        return;
    // A fallback that is itself being deleted is replaced by the default framebuffer.
    if (fallback == framebuffer)
        fallback = GLObjectHandle {0, m_CurrentContext};
    if (m_Framebuffers[0] == framebuffer)
    {
        BindFramebuffer(0, fallback);
        if (fallback.name == 0 && m_Framebuffers[1].name == 0xFFFFFFFFu)
            BindFramebuffer(1, fallback);
    }
    if (m_Framebuffers[1] == framebuffer)
        BindFramebuffer(1, fallback);
    // A framebuffer of another context may share its number with one of this context. Passing the
    // invalid name prevents deleting that one, since GL ignores unknown names here.
    const uint32_t name = framebuffer.context != m_CurrentContext ? 0xFFFFFFFFu : framebuffer.name;
    glDeleteFramebuffers(1, &name);
    framebuffer = GLObjectHandle {0xFFFFFFFFu, kNoGLContextHandle};
}

// Copies rectangle s to rectangle d, both given as x, y, width, height, and restores the previous
// bindings. The intermediate is needed when a multisampled source must be scaled but the driver
// cannot resolve and scale in one step; it must then cover the source rectangle.
void ApiGLES::BlitFramebuffer(const GLObjectHandle& source, int32_t sourceReadBuffer, const GLObjectHandle& destination,
    const GLObjectHandle& intermediate, const int32_t s[4], const int32_t d[4], int32_t maskKind)
{
    // Copied by value, because the binds below overwrite the shadow entries these come from.
    const GLObjectHandle previousDraw = m_Framebuffers[0], previousRead = m_Framebuffers[1];
    BindFramebuffer(1, source);
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    const bool sameSize = s[2] == d[2] && s[3] == d[3];
    // Equal sizes need no filtering. The scaled-resolve filter comes from an extension and reaches
    // GL just in the direct blit below, which with differing sizes and samples requires
    // hasFramebufferBlitScaled.
    const GLenum filter = sameSize ? GL_NEAREST : (samples > 0 ? GLenum(GL_SCALED_RESOLVE_FASTEST_EXT) : GLenum(GL_LINEAR));
    GLint previousReadBuffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &previousReadBuffer);
    bool changedReadBuffer = false;
    if (sourceReadBuffer != 1 && glReadBuffer)
    {
        // A sourceReadBuffer of 1 leaves the read buffer alone. The default framebuffer has no
        // colour attachments to choose from, so for name 0 the selector 2 is used whatever the
        // caller asked for.
        glReadBuffer(TranslateGLES::ReadBuffer(source.name == 0 ? 2 : sourceReadBuffer));
        changedReadBuffer = true;
    }
    const GLbitfield mask = TranslateGLES::BlitMask(maskKind);
    if (sameSize || m_Caps->hasFramebufferBlitScaled || samples == 0)
    {
        BindFramebuffer(0, destination);
        // GL wants two corners and not a size: a source of {10, 20, 100, 50} becomes (10, 20) to
        // (110, 70).
        glBlitFramebuffer(s[0], s[1], s[0] + s[2], s[1] + s[3], d[0], d[1], d[0] + d[2], d[1] + d[3], mask, filter);
    }
    else
    {
        // Resolve into the intermediate first, then scale from it.
        BindFramebuffer(0, intermediate);
        // GL does not allow a plain multisample blit to change the size, so this one keeps the
        // source coordinates. From 1024x1024 to 512x512, the samples are first resolved at
        // 1024x1024 and the blit below then halves the resolved image.
        glBlitFramebuffer(s[0], s[1], s[0] + s[2], s[1] + s[3], s[0], s[1], s[0] + s[2], s[1] + s[3], mask, GL_NEAREST);
        BindFramebuffer(1, intermediate);
        BindFramebuffer(0, destination);
        glBlitFramebuffer(s[0], s[1], s[0] + s[2], s[1] + s[3], d[0], d[1], d[0] + d[2], d[1] + d[3], mask, GL_LINEAR);
    }
    // The read buffer belongs to the source framebuffer: give it back there, not to
    // whichever framebuffer was bound for reading before (for name 0 that is an error).
    if (changedReadBuffer)
    {
        BindFramebuffer(1, source);
        glReadBuffer(GLenum(previousReadBuffer));
    }
    BindFramebuffer(1, previousRead);
    BindFramebuffer(0, previousDraw);
}

void ApiGLES::BlitFramebufferSameSize(const GLObjectHandle& source, int32_t sourceReadBuffer,
    const GLObjectHandle& destination, int32_t width, int32_t height, int32_t maskKind)
{
    if (!m_Caps->hasBlitFramebuffer)
        return;
    const int32_t rect[4] = {0, 0, width, height};
    // The destination also fills the intermediate parameter, which stays unused because equal
    // rectangles take the direct path.
    BlitFramebuffer(source, sourceReadBuffer, destination, destination, rect, rect, maskKind);
}

// ES has no glDrawBuffer, so even a single buffer goes through the array form there. On desktop
// levels a single buffer uses the older call, and a count of 0 does nothing.
void ApiGLES::DrawBuffers(int32_t count, const uint32_t* buffers)
{
    if (count > 1 || IsESLevel(m_Caps->level))
    {
        if (glDrawBuffers)
            glDrawBuffers(count, buffers);
    }
    else if (glDrawBuffer && count > 0)
        glDrawBuffer(buffers[0]);
}

// Allocates storage in the GL format that belongs to the graphics format. If multisampling is not
// available, a request for several samples quietly yields a single-sampled buffer, so the caller
// should not assume the count it asked for.
uint32_t ApiGLES::CreateRenderbuffer(int32_t samples, uint32_t graphicsFormat, int32_t width, int32_t height)
{
    uint32_t renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    const uint32_t internal = m_Translate->GetFormat(graphicsFormat).internalFormat;
    if (samples > 1 && m_Caps->hasMultisampledRenderTargets && glRenderbufferStorageMultisample)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, width, height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, internal, width, height);
    // The renderbuffer binding is not part of the shadow, so it is simply left at 0 after use.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return renderbuffer;
}

void ApiGLES::DeleteRenderbuffer(uint32_t& renderbuffer)
{
    if (renderbuffer == 0 || renderbuffer == 0xFFFFFFFFu)
        return;
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &renderbuffer);
    renderbuffer = 0xFFFFFFFFu;
}

// --- Buffers --------------------------------------------------------------

uint32_t ApiGLES::CreateBuffer(int32_t target, int64_t size, const void* data, uint32_t usage)
{
    uint32_t name = 0;
    glGenBuffers(1, &name);
    // A generated name becomes a real buffer object at its first bind. The returned target is
    // where it is bound now and thus where its storage has to be created.
    const uint32_t glTarget = BindBuffer(name, target);
    glBufferData(glTarget, GLsizeiptr(size), data, usage);
    return name;
}

// Replaces the whole storage, including its size, while the name stays the same. Null data
// allocates without setting the contents; BufferSubData is the way to change a part and keep the
// rest.
uint32_t ApiGLES::BufferData(uint32_t name, int32_t target, int64_t size, const void* data, uint32_t usage)
{
    glBufferData(BindBuffer(name, target), GLsizeiptr(size), data, usage);
    return name;
}

void ApiGLES::BufferSubData(uint32_t name, int32_t target, int64_t offset, int64_t size, const void* data)
{
    glBufferSubData(BindBuffer(name, target), GLintptr(offset), GLsizeiptr(size), data);
}

// Returns null if GL cannot map the range, so callers must test it. The buffer should be unmapped
// before GL uses it again, unless it was mapped persistently.
void* ApiGLES::MapBufferRange(uint32_t name, int32_t target, int64_t offset, int64_t length, uint32_t access)
{
    return glMapBufferRange(BindBuffer(name, target), GLintptr(offset), GLsizeiptr(length), access);
}

// Binds again by name, since other buffers may have used the target since the mapping. False means
// the contents were lost while mapped and have to be written anew.
bool ApiGLES::UnmapBuffer(uint32_t name, int32_t target)
{
    return glUnmapBuffer(BindBuffer(name, target)) == GL_TRUE;
}

// GL counts this offset from the start of the mapped range, not of the buffer: after mapping at
// 256, byte 300 of the buffer is offset 44. The mapping needs the explicit-flush access bit.
void ApiGLES::FlushMappedBufferRange(uint32_t name, int32_t target, int64_t offset, int64_t length)
{
    glFlushMappedBufferRange(BindBuffer(name, target), GLintptr(offset), GLsizeiptr(length));
}

void ApiGLES::CopyBufferSubData(uint32_t source, uint32_t destination, int64_t sourceOffset, int64_t destinationOffset, int64_t size)
{
    // The destination goes through BindBuffer, so the target it returns is used in the copy; the
    // source is bound to the copy-read target directly, which keeps the two bindings apart.
    const uint32_t writeTarget = BindBuffer(destination, kGLCopyWriteBuffer);
    if (!m_CacheValid || m_Buffers[kGLCopyReadBuffer] != source)
    {
        m_Buffers[kGLCopyReadBuffer] = source;
        glBindBuffer(GL_COPY_READ_BUFFER, source);
    }
    glCopyBufferSubData(GL_COPY_READ_BUFFER, writeTarget, GLintptr(sourceOffset), GLintptr(destinationOffset), GLsizeiptr(size));
}

void ApiGLES::ClearBuffer(uint32_t name, int32_t target, int64_t offset, int64_t length)
{
    // Invalidating just the range spares the driver from preserving bytes that are about to be
    // zeroed, while bytes outside the range keep their contents.
    void* p = MapBufferRange(name, target, offset, length, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (p)
        std::memset(p, 0, size_t(length));
    UnmapBuffer(name, target);
}

// Removes the name from each shadow that may hold it before deleting it. GL can give the number to
// the next buffer, and a leftover entry would make the first bind of that buffer look redundant.
// The caller's variable becomes 0xFFFFFFFF, so a second call returns at once.
void ApiGLES::DeleteBuffer(uint32_t& name)
{
    if (name == 0 || name == 0xFFFFFFFFu)
        return;
    const GraphicsCapsGLES& caps = *m_Caps;
    // Targets the context does not support are skipped, since calling glBindBuffer with them would
    // be a GL error.
    auto unbind = [&](int32_t target, bool available) {
        if (available && m_Buffers[target] == name)
        {
            glBindBuffer(kBufferTargets[target], 0);
            m_Buffers[target] = 0;
            if (target == kGLElementArrayBuffer)
                MarkTransformChanged();
        }
    };
    unbind(kGLArrayBuffer, true);
    unbind(kGLElementArrayBuffer, true);
    unbind(kGLCopyReadBuffer, caps.hasCopyBuffer);
    unbind(kGLCopyWriteBuffer, caps.hasCopyBuffer);
    unbind(kGLDispatchIndirectBuffer, HasCompute());
    unbind(kGLDrawIndirectBuffer, caps.hasIndirectDraw);
    for (int32_t point = 0; point < kMaxUniformBufferBindings; ++point)
        if (m_UniformBuffers[point].name == name)
        {
            glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(point), 0);
            m_UniformBuffers[point] = UniformBufferBinding {0, 0, 0};
        }
    auto unbindPoints = [&](uint32_t* points, int32_t count, GLenum target) {
        for (int32_t point = 0; point < count; ++point)
            if (points[point] == name)
            {
                glBindBufferBase(target, GLuint(point), 0);
                points[point] = 0;
            }
    };
    // These walk the full arrays and not just the driver's counts. Points past the counts still
    // hold the 0 from the constructor, which cannot equal the non-zero name.
    unbindPoints(m_TransformFeedbackBuffers, kMaxTransformFeedbackBindings, GL_TRANSFORM_FEEDBACK_BUFFER);
    unbindPoints(m_ShaderStorageBuffers, kMaxShaderStorageBindings, GL_SHADER_STORAGE_BUFFER);
    unbindPoints(m_AtomicCounterBuffers, kMaxAtomicCounterBindings, GL_ATOMIC_COUNTER_BUFFER);
    // Clears the attribute descriptions that refer to this buffer, so that a new buffer with the
    // same number gets its pointers sent again.
    for (VertexAttribute& a : m_Attributes)
        if (a.buffer == name)
            a = VertexAttribute();
    glDeleteBuffers(1, &name);
    name = 0xFFFFFFFFu;
}

// --- Draws ----------------------------------------------------------------

void ApiGLES::DrawArrays(int32_t topology, uint32_t first, uint32_t count, uint32_t instances)
{
    // A program with tessellation stages accepts nothing but patches, so the topology argument is
    // ignored for it and SetPatchVertices decides how many vertices form one patch.
    const GLenum mode = m_ProgramUsesTessellation ? GL_PATCHES : TranslateGLES::Topology(topology);
    if (instances > 1 && (GetGraphicsCaps().shaderCaps & kShaderCapsInstancing))
        glDrawArraysInstanced(mode, GLint(first), GLsizei(count), GLsizei(instances));
    else
        glDrawArrays(mode, GLint(first), GLsizei(count));
}

// Draws from the element-array buffer that is already bound; it binds none itself. indexOffset
// counts bytes into that buffer, not indices: starting at the sixth 16-bit index means an offset
// of 10.
void ApiGLES::DrawElements(int32_t topology, uint64_t indexOffset, uint32_t count, int32_t baseVertex, uint32_t instances,
    uint32_t indexSize)
{
    // Without 32-bit index support the draw is dropped with a warning, as GL would reject the
    // type. Reading the data as 16-bit would draw garbage.
    if (indexSize == 4 && !GetGraphicsCaps().has32BitIndexBuffer)
    {
        LogEntryData entry;
        entry.message = "OpenGL: GPU does not support 32 bit mesh index buffers; skipped draw call";
        entry.file = "./Runtime/GfxDevice/opengles/ApiGLES";
        entry.mode = kScriptingWarning;
        PostLogEntry(entry);
        return;
    }
    const GLenum mode = m_ProgramUsesTessellation ? GL_PATCHES : TranslateGLES::Topology(topology);
    // A size other than 4 is treated as 16-bit indices.
    const GLenum type = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const void* offset = reinterpret_cast<const void*>(uintptr_t(indexOffset));
    const bool instanced = instances > 1 && (GetGraphicsCaps().shaderCaps & kShaderCapsInstancing);
    // The base vertex is added to each index after it is read: with 100, index 5 fetches vertex
    // 105. A value of 0 changes nothing, so the plain calls serve that case and work on contexts
    // without the base-vertex functions.
    if (baseVertex != 0 && m_Caps->hasDrawBaseVertex)
    {
        if (instanced)
            glDrawElementsInstancedBaseVertex(mode, GLsizei(count), type, offset, GLsizei(instances), baseVertex);
        else
            glDrawElementsBaseVertex(mode, GLsizei(count), type, offset, baseVertex);
        return;
    }
    if (instanced)
        glDrawElementsInstanced(mode, GLsizei(count), type, offset, GLsizei(instances));
    else
        glDrawElements(mode, GLsizei(count), type, offset);
}

// GL reads the vertex and instance counts from the buffer at the byte offset, so they may have
// been written by the GPU and are unknown here.
void ApiGLES::DrawArraysIndirect(int32_t topology, uint32_t buffer, int64_t offset)
{
    BindIndirectBuffer(kGLDrawIndirectBuffer, buffer);
    const GLenum mode = m_ProgramUsesTessellation ? GL_PATCHES : TranslateGLES::Topology(topology);
    glDrawArraysIndirect(mode, reinterpret_cast<const void*>(uintptr_t(offset)));
}

// Takes its counts from the indirect buffer but its indices from the element-array buffer, which
// must be bound beforehand.
void ApiGLES::DrawElementsIndirect(int32_t topology, uint32_t buffer, int64_t offset, uint32_t indexSize)
{
    BindIndirectBuffer(kGLDrawIndirectBuffer, buffer);
    const GLenum mode = m_ProgramUsesTessellation ? GL_PATCHES : TranslateGLES::Topology(topology);
    glDrawElementsIndirect(mode, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(uintptr_t(offset)));
}

void ApiGLES::Dispatch(uint32_t x, uint32_t y, uint32_t z) { glDispatchCompute(x, y, z); }

// Flags are GL's own clear bits. glClear obeys the write masks, so depth or stencil is cleared
// only where the caller has writes enabled; Reset, for instance, leaves depth writes off.
void ApiGLES::Clear(uint32_t flags, const float color[4], bool alphaOnly, float depth, int32_t stencil)
{
    if (flags == 0)
        return;
    if (alphaOnly)
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    if (flags & GL_COLOR_BUFFER_BIT)
        glClearColor(color[0], color[1], color[2], color[3]);
    if (flags & GL_DEPTH_BUFFER_BIT)
    {
        // ES takes the depth as a float, older desktop GL as a double. The float call is used when
        // it is supported or when there is no other.
        if (m_Caps->hasClearDepthf || glClearDepth == nullptr)
            glClearDepthf(depth);
        else
            glClearDepth(depth);
    }
    if (flags & GL_STENCIL_BUFFER_BIT)
        glClearStencil(stencil);
    glClear(flags);
    // The colour mask is set back to all channels and not to its earlier value, because it is not
    // tracked here. A caller that had a narrower mask must set it again.
    if (alphaOnly)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void ApiGLES::ObjectLabel(int32_t kind, uint32_t name, const char* label)
{
    if (!m_Caps->hasDebugLabel || glLabelObjectEXT == nullptr)
        return;
    // A length of 0 tells the extension that the label ends in a zero byte.
    glLabelObjectEXT(m_Translate->GetLabelIdentifier(kind), name, 0, label);
}

void ApiGLES::GetObjectLabel(int32_t kind, uint32_t name, int32_t bufferSize, int32_t& length, char* label)
{
    // The outputs are made valid before the support test, so that a caller without debug labels
    // reads length 0 and, if the buffer has room, an empty string.
    length = 0;
    if (bufferSize > 0)
        label[0] = '\0';
    if (!m_Caps->hasDebugLabel || glGetObjectLabelEXT == nullptr)
        return;
    GLsizei written = 0;
    glGetObjectLabelEXT(m_Translate->GetLabelIdentifier(kind), name, bufferSize, &written, label);
    length = written;
}

int32_t ApiGLES::GetInteger(uint32_t pname)
{
    // Starts at 0, which is what the caller gets when GL rejects the name. GL writes as many
    // integers as the queried state has, so pname must denote a single value.
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return value;
}
