/*
 * Turns a live GL context into the flags and limits the renderer consults. Init settles the
 * context level first, since nearly every later test depends on it, then reads the driver strings,
 * sorts the GPU into families, and derives features from level, extensions and GPU quirks. Results
 * go both into this object and into the shared GraphicsCaps, and later steps read fields that
 * earlier ones set, so the order of statements matters. AddMultisampleUsage is a second pass that
 * needs the sample limit, level and format masks Init leaves behind.
 */
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/Argv.h"

// Starts null, and Init does not set it: Init fills whichever object it is called on.
GraphicsCapsGLES* gGraphicsCapsGLES = nullptr;

namespace
{
// One row per context level, with the level itself as the index. Rows 1 to 5 are the ES levels and
// 6 to 13 the desktop ones, so neighbouring rows can share a version: 5 and 6 are both 3.2, ES and
// desktop.
struct LevelRow
{
    // Used as the context version when the driver reports a major version of 0.
    int32_t major, minor;
    // Only a starting mask. Init sets and clears bits in it once extensions and limits are known,
    // so a bit in the table is not a promise that the feature ends up enabled.
    uint32_t shaderCaps;
};
const LevelRow kLevels[14] = {
    {0, 0, 0}, {2, 0, 0xE3}, {3, 0, 0xEEB}, {3, 1, 0x10CEEB}, {3, 1, 0x10CEEB}, {3, 2, 0x10CEEB}, {3, 2, 0x1EFF},
    {3, 3, 0x1EFF}, {4, 0, 0x1EFF}, {4, 1, 0x133EFF}, {4, 2, 0x133EFF}, {4, 3, 0x13FEFF}, {4, 4, 0x13FEFF},
    {4, 5, 0x13FEFF},
};

// Case-sensitive substring search, so "Mali-400" also matches a renderer called "Mali-400 MP".
bool Contains(const core::string& text, const char* what) { return text.find(what) != core::string::npos; }

// True as soon as one extension of the list is present, false for an empty list. It ignores the
// "force-clamped" switch; Init wraps it in a lambda where the switch has to count.
bool AnyExtension(std::initializer_list<int32_t> list)
{
    for (int32_t e : list)
        if (HasExtension(e))
            return true;
    return false;
}

// glGetString returns null on an error or without a current context. Substituting "" lets the
// callers build strings from the result and search them without a null check.
const char* GLString(ApiGLES& api, uint32_t name)
{
    const GLubyte* s = api.glGetString ? api.glGetString(name) : nullptr;
    return s ? reinterpret_cast<const char*>(s) : "";
}
}

// Lowers the requested level to what the reported version can carry, and never raises it. Desktop
// 4.x maps to 8 + minor, so a request for 13 on a 4.3 context gives min(13, 11) = 11. An ES
// request stays within its own family because only the ES branch is consulted for it.
int32_t ClampContextLevel(int32_t requested, int32_t major, int32_t minor)
{
    // 13 is the highest level, so it means no limit. It stays in force for a version that matches
    // no case, including the 0 of a driver that reports none, and the request then passes through
    // unchanged.
    int32_t possible = 13;
    if (IsESLevel(requested))
    {
        if (major == 3 && minor == 0)
            possible = 2;
        else if (major == 3 && minor == 1)
            possible = 3;
        else if (major == 3)
            possible = 13;
        else if (major == 2)
            possible = 1;
    }
    else if (IsDesktopLevel(requested))
    {
        // A 4.x context is limited by its minor version alone. A 3.x one yields 7 from 3.3 upwards
        // and 6 for anything older.
        if (major == 4)
            possible = 8 + minor;
        else if (major == 3)
            possible = minor > 2 ? 7 : 6;
    }
    return std::min(requested, possible);
}

// Answers from the shared caps instead of a copy held here, so the two cannot disagree.
bool GraphicsCapsGLES::HasCompute(const GraphicsCaps& caps) const { return caps.SupportsCompute(); }

// Needs a current context. requestedLevel is both input and output: on return it holds the level
// really in use, which may be lower than the one asked for. The extensions list feeds only the log
// at the end; feature tests go through HasExtension.
void GraphicsCapsGLES::Init(ApiGLES& api, GraphicsCaps& caps, int32_t& requestedLevel, const std::vector<std::string_view>& extensions)
{
    auto getInt = [&](uint32_t pname) { return api.GetInteger(pname); };

    // 1. Version and level.
    if (requestedLevel == kGLContextLevelES20)
    {
        // GL_MAJOR_VERSION and GL_MINOR_VERSION do not exist in ES 2.0, and querying them there
        // would raise a GL error, so the version is filled in by hand.
        majorVersion = 2;
        minorVersion = 0;
    }
    else
    {
        majorVersion = getInt(GL_MAJOR_VERSION);
        minorVersion = getInt(GL_MINOR_VERSION);
    }
    // L indexes kLevels below and must lie between 0 and 13. The clamp guarantees the upper end;
    // the caller must not pass a negative level.
    const int32_t L = ClampContextLevel(requestedLevel, majorVersion, minorVersion);
    requestedLevel = L;
    level = L;
    const bool desktop = IsDesktopLevel(L), es = IsESLevel(L), es3 = IsLevelIn(L, 2, 5);
    caps.openGLESLevel = L;
    caps.shaderCaps = kLevels[L].shaderCaps;
    // Must come after the clamp, which reads a major version of 0 as no limit. A request for level
    // 7 with no reported version keeps L = 7 and takes 3.3 from the table.
    if (requestedLevel != kGLContextLevelES20 && majorVersion == 0)
    {
        majorVersion = kLevels[L].major;
        minorVersion = kLevels[L].minor;
    }
    caps.glMajorVersion = majorVersion;
    caps.glMinorVersion = minorVersion;

    // 2. Strings.
    caps.vendorString = GLString(api, GL_VENDOR);
    caps.rendererString = GLString(api, GL_RENDERER);
    caps.versionString = GLString(api, GL_VERSION);
    // OpenGL ES names its GPU only in text: no numeric vendor or device id.
    caps.graphicsDeviceVendorID = 0;
    caps.graphicsDeviceID = 0;
    // With this argument, extensions tested through the unclamped lambda count as absent, so those
    // features come from the context level alone. Tests that call HasExtension or AnyExtension
    // directly still see the extension, unless they check the switch themselves.
    forceClamped = HasArgument("force-clamped");
    const bool clamped = forceClamped;
    auto unclamped = [&](std::initializer_list<int32_t> list) { return !clamped && AnyExtension(list); };
    caps.driverVersionString = "n/a";
    // Stays 0 on a context whose version string does not begin with "OpenGL ES".
    esVersionFromString = 0;
    {
        const core::string& version = caps.versionString;
        std::vector<core::string> pieces;
        size_t start = 0;
        // Splits off at most three words and leaves the remainder whole, since driver text may
        // contain spaces. "OpenGL ES 3.2 build 7 beta" becomes "OpenGL", "ES", "3.2" and "build 7
        // beta".
        while (start < version.size() && pieces.size() < 3)
        {
            const size_t end = version.find(' ', start);
            if (end == core::string::npos)
                break;
            // Skips the empty piece that two spaces in a row would produce, which would otherwise
            // shift the version number out of position 2.
            if (end > start)
                pieces.push_back(version.substr(start, end - start));
            start = end + 1;
        }
        // Adds what the loop left over: the driver text after three words, or the last word of a
        // shorter string.
        if (start < version.size())
            pieces.push_back(version.substr(start));
        if (pieces.size() >= 3 && pieces[0] == "OpenGL" && pieces[1] == "ES")
        {
            // atoi stops at the dot, so "3.2" is stored as 3.
            esVersionFromString = std::atoi(pieces[2].c_str());
            if (pieces.size() >= 4)
                caps.driverVersionString = pieces[3];
        }
        // Desktop drivers begin the string with the bare number, so the prefix is added to give
        // both kinds the same form; "4.5.0" becomes "OpenGL 4.5.0".
        caps.apiVersionString = !pieces.empty() && pieces[0] == "OpenGL" ? version : core::string("OpenGL ") + version;
    }

    // 3. GPU family.
    const core::string& renderer = caps.rendererString;
    isVideoCore = Contains(renderer, "VideoCore");
    isPowerVR = Contains(renderer, "PowerVR");
    isMali = Contains(renderer, "Mali");
    isAdreno = Contains(renderer, "Adreno");
    isTegra = Contains(renderer, "Tegra");
    isIntel = Contains(renderer, "Intel");
    isNvidia = Contains(renderer, "NVIDIA");
    isAMD = Contains(renderer, "AMD") || Contains(renderer, "ATI");
    {
        core::string lower = renderer;
        // The cast to unsigned char is required: tolower is undefined for negative values, which a
        // plain char can hold when the name has non-ASCII bytes.
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        isAMDVega = Contains(lower, "vega");
    }
    // The only family recognised by the vendor string instead of the renderer string.
    isVivante = Contains(caps.vendorString, "Vivante");
    // Set only at the ES 2.0 level, so the same GPU running a higher level is not marked. Entries
    // match as prefixes of model numbers: "Adreno (TM) 2" covers the whole 2xx series.
    isES2LowEndGPU = false;
    if (L == kGLContextLevelES20)
        for (const char* gpu : {"Mali-200", "Mali-300", "Mali-400", "Mali-450", "Mali-470", "PowerVR SGX", "Adreno (TM) 2",
                 "Tegra 3", "Tegra 4", "Vivante GC1000", "GC1000 core", "VideoCore IV", "Bluestacks"})
            if (Contains(renderer, gpu))
            {
                isES2LowEndGPU = true;
                break;
            }
    // The shell can impose PowerVR handling on a GPU with another name. isPowerVR may then be true
    // together with another family flag, which is why the framebuffer discard choice below tests
    // PowerVR first.
    if (ShellTreatsGPUAsPowerVR())
        isPowerVR = true;
    isTileBased = isPowerVR || isAdreno || isMali || isVivante || ShellTreatsGPUAsPowerVR();

    // 4. Framebuffer discard.
    hasInvalidateFramebuffer = SupportsInvalidateFramebuffer(L, clamped);
    // hasInvalidateFramebuffer keeps what the context offers, while useInvalidateFramebuffer says
    // whether to call it. PowerVR never uses it, and Mali only when the name contains "Mali-G" and
    // the call exists.
    buggyInvalidateFramebuffer = false;
    if (isPowerVR)
    {
        buggyInvalidateFramebuffer = true;
        useInvalidateFramebuffer = false;
    }
    else if (isMali)
    {
        if (Contains(renderer, "Mali-G") && hasInvalidateFramebuffer)
            useInvalidateFramebuffer = true;
        else
        {
            buggyInvalidateFramebuffer = true;
            useInvalidateFramebuffer = false;
        }
    }
    else
        useInvalidateFramebuffer = hasInvalidateFramebuffer && !buggyInvalidateFramebuffer;

    // The feature table.
    maxVertexAttribs = std::min(getInt(GL_MAX_VERTEX_ATTRIBS), 15);
    hasVertexTextures = getInt(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS) > 0;
    hasUniformBuffers = IsLevelIn(L, 2, 13) || (L == 1 && unclamped({kGLARB_uniform_buffer_object}));
    // The uniform buffer limits are valid queries only where uniform buffers exist, so they are
    // skipped elsewhere.
    if (hasUniformBuffers)
    {
        maxUniformBufferBindings = std::min(getInt(GL_MAX_UNIFORM_BUFFER_BINDINGS), 64);
        maxUniformBlockSize = getInt(GL_MAX_UNIFORM_BLOCK_SIZE);
        uniformBufferOffsetAlignment = getInt(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT);
    }
    maxTransformFeedbackBuffers = L == 1 ? 0 : (IsLevelIn(L, 8, 13) ? std::min(getInt(0x8E70), 4) : 1);
    // ES 2.0 reports this limit in four-component vectors and later versions in single components.
    // The factor makes both comparable: 128 vectors become 512 components.
    maxVertexUniformComponents = L == 1 ? getInt(GL_MAX_VERTEX_UNIFORM_VECTORS) * 4 : getInt(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
    minBufferSize = 64;
    maxInstancesPerDraw = isAdreno ? 128 : -1;
    instancingArraySize = isAdreno ? 128 : 2;
    // The copy-write binding point exists so that uploads need not disturb the array buffer
    // binding used for drawing. Contexts without it fall back to the array buffer target.
    bufferUploadTarget = (IsLevelIn(L, 2, 13) || (L == 1 && unclamped({kGLARB_copy_buffer}))) ? kGLCopyWriteBuffer : kGLArrayBuffer;
    hasTextureSRGBDecode = IsLevelIn(L, 4, 5) || unclamped({kGLEXT_texture_sRGB_decode});
    hasFramebufferSRGBEnable = false;
    hasTextureView = IsLevelIn(L, 11, 13) || unclamped({kGLARB_texture_view, kGLOES_texture_view, kGLEXT_texture_view});
    hasES3Compatibility = desktop && HasExtension(kGLARB_ES3_compatibility);
    hasES31Compatibility = desktop && HasExtension(kGLARB_ES3_1_compatibility);
    hasES32Compatibility = desktop && HasExtension(kGLARB_ES3_2_compatibility);
    hasDebugLabel = HasExtension(kGLEXT_debug_label);
    hasDebugKHR = IsLevelIn(L, 5, 13) || HasExtension(kGLKHR_debug);
    // The NV blit extension counts only together with NV_read_buffer, and "force-clamped" hides
    // that pair. The ARB extension is accepted even when clamped.
    hasBlitFramebuffer = IsLevelIn(L, 2, 13)
        || (!clamped && HasExtension(kGLNV_framebuffer_blit) && HasExtension(kGLNV_read_buffer))
        || HasExtension(kGLARB_framebuffer_blit);
    hasReadDrawFramebuffer = hasBlitFramebuffer || HasExtension(kGLAPPLE_framebuffer_multisample);
    // The condition groups as (hasReadDrawFramebuffer && isVivante), so only Vivante GPUs with
    // separate read and draw bindings attach through GL_DRAW_FRAMEBUFFER.
    framebufferAttachTarget = hasReadDrawFramebuffer && isVivante ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    hasFramebufferBlitScaled = unclamped({kGLEXT_framebuffer_multisample_blit_scaled});
    hasDrawBuffers = SupportsDrawBuffers(L);
    // Intel and AMD count as lacking ES 2 compatibility even when they advertise the extension.
    desktopWithoutES2Compatibility = desktop && (!HasExtension(kGLARB_ES2_compatibility) || isIntel || isAMD);
    hasDepth24 = IsLevelIn(L, 2, 13) || (L == 1 && HasExtension(kGLOES_depth24));
    // These Radeon series are denied swizzling whatever the level or extensions say. The match is
    // on the first digit, so "Radeon HD 4850" is included.
    if (Contains(renderer, "Radeon HD 2") || Contains(renderer, "Radeon HD 3") || Contains(renderer, "Radeon HD 4"))
        hasTextureSwizzle = false;
    else
        hasTextureSwizzle = IsLevelIn(L, 7, 13) || IsLevelIn(L, 2, 5) || unclamped({kGLARB_texture_swizzle, kGLEXT_texture_swizzle});
    hasTextureStorage = SupportsTextureStorage(*this, L, clamped);
    hasTextureBuffer = IsLevelIn(L, 11, 13) || IsLevelIn(L, 4, 5) || (L == 3 && unclamped({kGLEXT_texture_buffer}));
    isESContext = !desktop;
    hasTextureRG = IsLevelIn(L, 2, 13) || (L == 1 && unclamped({kGLEXT_texture_rg}));
    isNotES2 = L != 1;
    hasDirectStateAccess = L == 13 || unclamped({kGLEXT_direct_state_access, kGLARB_direct_state_access});
    hasSeamlessCubemap = desktop || HasArgument("force-desktop-glcontext");
    hasES2TextureStorage = L == 1 && SupportsTextureStorage(*this, 1, clamped);
    hasSamplerObjects = IsLevelIn(L, 7, 13) || IsLevelIn(L, 2, 5) || ((L == 1 || L == 6) && unclamped({kGLARB_sampler_objects}));
    hasMapBuffer = desktop || unclamped({kGLOES_mapbuffer, kGLARB_vertex_buffer_object});
    hasMapBufferRange = desktop || es3 || unclamped({kGLEXT_map_buffer_range, kGLARB_map_buffer_range});
    hasCopyBuffer = desktop || es3 || unclamped({kGLARB_copy_buffer});
    hasVertexArrayObject = IsLevelIn(L, 3, 13);
    hasIndirectDraw = IsLevelIn(L, 8, 13) || IsLevelIn(L, 3, 5) || unclamped({kGLARB_draw_indirect});
    hasDrawBaseVertex = desktop || L == 5
        || unclamped({kGLEXT_draw_elements_base_vertex, kGLOES_draw_elements_base_vertex, kGLARB_draw_elements_base_vertex});
    hasPackedDepthStencil = IsLevelIn(L, 2, 13) || (L == 1 && AnyExtension({kGLOES_packed_depth_stencil, kGLEXT_packed_depth_stencil}));
    isES3OrDesktop = IsLevelIn(L, 2, 13);
    hasProgramPointSize = desktop;
    hasMultiview = es3 && unclamped({kGLOVR_multiview});
    hasClipDistance = desktop || unclamped({kGLEXT_clip_cull_distance});
    // The limit is queried only if clip distances exist, then held between 0 and 32.
    maxClipDistances = hasClipDistance ? std::clamp(getInt(GL_MAX_CLIP_DISTANCES), 0, 32) : 0;
    hasDepthClamp = desktop || unclamped({kGLARB_depth_clamp});
    isES31OrGL = IsLevelIn(L, 3, 13);
    hasMultisampleTextureStorage = IsLevelIn(L, 3, 5) || IsLevelIn(L, 11, 13);
    // Fragment highp is optional in ES 2.0, and a driver without it reports zero for both the
    // range and the precision. From ES 3.0 on it is mandatory, so no query is made; it is also
    // assumed when the query function is missing.
    if (L == 1 && api.glGetShaderPrecisionFormat)
    {
        GLint range[2] = {0, 0}, precision = 0;
        api.glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
        hasHighPrecisionFragment = range[0] != 0 || range[1] != 0 || precision != 0;
    }
    else
        hasHighPrecisionFragment = true;
    hasShaderTextureLod = L == 1 ? HasExtension(kGLEXT_shader_texture_lod) : true;
    isVivanteGPU = isVivante;
    hasTextureMaxLevel = IsLevelIn(L, 2, 13) || (L == 1 && unclamped({kGLAPPLE_texture_max_level}));
    isLowEndAdrenoES2 = L == 1 && isAdreno && isES2LowEndGPU;
    useRequestedTargetForUploads = isMali;
    hasPolygonMode = desktop;
    hasClearDepthf = IsLevelIn(L, 9, 13) || IsLevelIn(L, 1, 5) || unclamped({kGLARB_ES2_compatibility});
    hasDisjointTimerQuery = SupportsDisjointTimerQuery(*this, clamped);
    hasShaderPrecisionQuery = IsLevelIn(L, 1, 5) || (IsLevelIn(L, 9, 13) && !isIntel)
        || (IsLevelIn(L, 6, 8) && unclamped({kGLARB_ES2_compatibility}) && !isIntel);
    hasInternalFormatQuery = IsLevelIn(L, 11, 13) || unclamped({kGLARB_internalformat_query2});
    hasDepthNonlinear = unclamped({kGLNV_depth_nonlinear});
    hasCoverageSample = unclamped({kGLNV_coverage_sample});
    hasFBORenderMipmap = IsLevelIn(L, 2, 13) || (L == 1 && HasExtension(kGLOES_fbo_render_mipmap));

    // General capabilities.
    caps.graphicsMemorySize = 1024.0f;
    caps.openGLDepthRange = true;
    caps.usesReverseZ = false;
    // The anisotropy limit may be queried only when one of these extensions is present. The result
    // is at least 1, and 1 means no anisotropic filtering.
    if (!clamped && (HasExtension(kGLEXT_texture_filter_anisotropic) || HasWebExtension(kWebEXT_texture_filter_anisotropic)
                        || HasWebExtension(kWebWEBKIT_EXT_texture_filter_anisotropic)))
        maxAnisotropy = std::max(1, getInt(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT));
    else
        maxAnisotropy = 1;
    hasAnisotropicFiltering = maxAnisotropy > 1;
    textureUnitCount = std::min(getInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 32);
    caps.maxTexturesPerProgram = textureUnitCount;
    caps.maxConstantBufferSize = maxUniformBlockSize;
    caps.hasConstantBuffers = hasUniformBuffers;
    caps.minConstantBufferOffsetAlignment = uniformBufferOffsetAlignment;
    caps.maxTextureSize = getInt(GL_MAX_TEXTURE_SIZE);
    maxCubemapSize = getInt(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    maxRenderbufferSize = getInt(GL_MAX_RENDERBUFFER_SIZE);
    // A render target may be backed by a texture or a renderbuffer, so the smaller limit applies:
    // 8192 and 4096 give 4096.
    caps.maxRenderTextureSize = std::min(caps.maxTextureSize, maxRenderbufferSize);
    isDesktop = desktop;
    if (desktop)
    {
        GLint stereo = 0;
        api.glGetIntegerv(GL_STEREO, &stereo);
        hasStereo = stereo == 1;
    }
    hasMultisampleAutoResolve = unclamped({kGLEXT_multisampled_render_to_texture, kGLIMG_multisampled_render_to_texture});
    hasMultiviewMultisample = es3 && unclamped({kGLOVR_multiview_multisampled_render_to_texture});
    hasLayeredMultisample = IsLevelIn(L, 4, 13) || hasMultiviewMultisample;
    caps.hasSeparateMRTBlend = IsLevelIn(L, 8, 13) || L == 5 || (IsLevelIn(L, 6, 7) && HasExtension(kGLARB_draw_buffers_blend));
    caps.hasBlendMinMax = L == 1 ? HasExtension(kGLEXT_blend_minmax) : true;
    hasAdvancedBlend = IsLevelIn(L, 4, 5) || unclamped({kGLKHR_blend_equation_advanced, kGLNV_blend_equation_advanced});
    hasCoherentAdvancedBlend = unclamped({kGLKHR_blend_equation_advanced_coherent, kGLNV_blend_equation_advanced_coherent});
    caps.hasBlendAdvanced = hasAdvancedBlend;
    caps.has32BitIndexBuffer = desktop || es3 || (L == 1 && unclamped({kGLOES_element_index_uint}));
    caps.hasMipMaxLevel = IsLevelIn(L, 2, 13) || (L == 1 && unclamped({kGLAPPLE_texture_max_level}));
    hasExplicitUniformLocations = IsLevelIn(L, 3, 5) || IsLevelIn(L, 11, 13);
    // Reads hasDisjointTimerQuery, so it must stay after the line that sets it.
    hasTimerQuery = IsLevelIn(L, 7, 13) || unclamped({kGLARB_timer_query, kGLNV_timer_query}) || hasDisjointTimerQuery;
    // Matters for table rows that lack the bit, such as levels 6 to 8, where 0x1EFF becomes
    // 0x101EFF.
    if (IsLevelIn(L, 3, 13))
        caps.shaderCaps |= 0x100000;
    hasMirrorOnce = IsLevelIn(L, 12, 13)
        || unclamped({kGLEXT_texture_mirror_clamp_to_edge, kGLARB_texture_mirror_clamp_to_edge, kGLEXT_texture_mirror_clamp,
            kGLATI_texture_mirror_once});
    caps.supports3DTextures = L == 1 ? HasExtension(kGLOES_texture_3D) : true;
    // The condition groups as L == 1 && (...), so every level above ES 2.0 gets 2. On ES 2.0,
    // VideoCore gets 1 even if it advertises the extension.
    npotSupport = L == 1 && (isVideoCore || !HasExtension(kGLOES_texture_npot) || clamped) ? 1 : 2;
    // ES 2.0 counts as sRGB capable only with both extensions: having sRGB textures without the
    // sRGB variants of PVRTC is not enough.
    hasSRGB = L != 1 || (HasExtension(kGLEXT_sRGB) && HasExtension(kGLEXT_pvrtc_sRGB));
    caps.supportsLinearRendering = hasSRGB;
    hasShadowSamplers = HasExtension(kGLEXT_shadow_samplers) || L != 1;
    hasLayerFromVertexShader = AnyExtension({kGLNV_viewport_array2, kGLAMD_vertex_shader_layer, kGLARB_shader_viewport_layer_array});
    hasDepthTextures = L != 1 || AnyExtension({kGLOES_depth_texture, kGLGOOGLE_depth_texture, kGLWEBGL_depth_texture, kGLARB_depth_texture})
        || HasWebExtension(kWebWEBGL_depth_texture);
    hasDepthStencilTextures = hasDepthTextures && hasPackedDepthStencil && !isLowEndAdrenoES2;
    // Point lights draw their shadows into cube maps of depth where the context has them.
    GetRenderTextureCaps().depthCubemaps = hasDepthTextures && (L != 1 || HasExtension(kGLOES_depth_texture_cube_map));
    // Only the second entry of the table below varies: it drops to 0 on ES 2.0 when half-float
    // vertices are missing or the context is clamped.
    const int32_t halfMask = L == 1 && (!HasExtension(kGLOES_vertex_half_float) || clamped) ? 0 : 10;
    const int32_t masks[12] = {15, halfMask, 8, 8, 10, 10, 8, 8, 10, 10, 15, 15};
    std::copy(masks, masks + 12, vertexFormatComponentMasks);
    hasSparseTextures = unclamped({kGLARB_sparse_texture, kGLEXT_sparse_texture});
    copyTextureSupport = IsLevelIn(L, 11, 13) || IsLevelIn(L, 4, 5) || unclamped({kGLARB_copy_image, kGLOES_copy_image, kGLEXT_copy_image})
        ? 31 : 0;
    hasDynamicIndexing = !(L == 1 && (isVivante || isTegra));
    hasGeometryShaders = false;
    hasTessellation = false;

    // 6. Shader capability bits and program types.
    const bool computeByExtension = !clamped && HasExtension(kGLARB_compute_shader) && HasExtension(kGLARB_shader_image_load_store)
        && HasExtension(kGLARB_shader_storage_buffer_object);
    // Below the core levels all three extensions are needed together, because a compute shader
    // without image or buffer writes has nowhere to put its results.
    if (IsLevelIn(L, 11, 13) || IsLevelIn(L, 3, 5) || computeByExtension)
    {
        caps.shaderCaps |= kShaderCapsCompute;
        maxShaderStorageBufferBindings = std::min(getInt(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS), 24);
        maxAtomicCounterBufferBindings = std::min(getInt(GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS), 8);
        // The smaller of the two limits wins: 8 storage buffer bindings and 4 image units give 4
        // random write targets. With 0 image units the 0x8000 bit is cleared, even if the level's
        // table row had set it.
        caps.maxRandomWriteTargets = std::min(maxShaderStorageBufferBindings, getInt(GL_MAX_IMAGE_UNITS));
        if (caps.maxRandomWriteTargets >= 1)
            caps.shaderCaps |= 0x8000;
        else
            caps.shaderCaps &= ~0x8000u;
        // The stages that read them are GLSL ES 3.10 (core in GL 4.5).
        caps.hasVertexStorageBuffers = (IsLevelIn(L, kGLContextLevelES31, kGLContextLevelES32) || L == kGLContextLevelCore45)
            && getInt(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS) > 0;
    }
    else
    {
        caps.shaderCaps &= ~(uint32_t(kShaderCapsCompute) | 0x8000u);
        caps.maxRandomWriteTargets = 0;
        caps.hasVertexStorageBuffers = false;
    }
    // Vivante loses this bit at every level. The bit also decides further down whether the array
    // layer limit is queried or the slice count is fixed at 1.
    if (L != 1 && !isVivante)
        caps.shaderCaps |= 0x400;
    else
        caps.shaderCaps &= ~0x400u;
    if (IsLevelIn(L, 8, 13) || IsLevelIn(L, 4, 5)
        || ((!clamped && L != 1) && AnyExtension({kGLARB_texture_cube_map_array, kGLOES_texture_cube_map_array, kGLEXT_texture_cube_map_array})))
        caps.shaderCaps |= 0x2000;
    // GL_MAX_DRAW_BUFFERS is queried only when multiple draw buffers are supported; otherwise one
    // target is assumed.
    const int32_t maxDrawBuffers = hasDrawBuffers ? getInt(GL_MAX_DRAW_BUFFERS) : 1;
    if (hasDrawBuffers && maxDrawBuffers > 3)
        caps.shaderCaps |= 0x8;
    // 0x18 contains the 0x8 set above plus 0x10. A driver reporting 4 buffers gets 0x8 only, and
    // one reporting 16 gets both bits but is still limited to 8 render targets.
    if (hasDrawBuffers && maxDrawBuffers > 7)
        caps.shaderCaps |= 0x18;
    caps.maxRenderTargets = hasDrawBuffers ? std::clamp(maxDrawBuffers, 1, 8) : 1;
    // The deferred paths need four G-buffer targets and a depth copy they can sample.
    caps.canUseDeferred = caps.maxRenderTargets >= 4 && hasBlitFramebuffer;
    // L == 3 is named separately so that an ES 3.1 context keeps its geometry extension under
    // "force-clamped". Tessellation below follows the same rule.
    if (IsLevelIn(L, 4, 13) || ((L == 3 || !clamped) && AnyExtension({kGLARB_geometry_shader4, kGLOES_geometry_shader, kGLEXT_geometry_shader})))
    {
        caps.shaderCaps |= 0x1000;
        hasGeometryShaders = true;
    }
    if (IsLevelIn(L, 8, 13) || IsLevelIn(L, 4, 5)
        || ((L == 3 || !clamped) && AnyExtension({kGLARB_tessellation_shader, kGLOES_tessellation_shader, kGLEXT_tessellation_shader})))
    {
        caps.shaderCaps |= 0x30000;
        hasTessellation = true;
    }
    // The table's instancing bit is dropped and decided afresh. Uniform buffers are a
    // precondition, so an instancing extension alone does not bring it back.
    caps.shaderCaps &= ~uint32_t(kShaderCapsInstancing);
    if (hasUniformBuffers && (desktop || es3 || unclamped({kGLNV_draw_instanced, kGLEXT_draw_instanced, kGLARB_draw_instanced})
                                 || (!clamped && HasWebExtension(kWebANGLE_instanced_arrays))))
        caps.shaderCaps |= kShaderCapsInstancing;
    caps.maxInstancesPerDraw = maxInstancesPerDraw;
    // Depends on the final state of the 0x400 bit, so it has to follow the step that sets or
    // clears it.
    maxTextureArraySlices = (caps.shaderCaps & 0x400) ? getInt(GL_MAX_ARRAY_TEXTURE_LAYERS) : 1;
    caps.maxTextureArraySlices = maxTextureArraySlices;
    caps.npot = npotSupport;
    caps.hasMirrorOnce = hasMirrorOnce;
    caps.hasIndirectDraw = hasIndirectDraw;

    // Resetting the count keeps a repeated Init from appending to the old list. At most three
    // entries are added: level 5 gives 4, 3, 2 and level 13 gives 6, 7, 8.
    shaderProgramTypeCount = 0;
    auto addType = [&](int32_t type) { shaderProgramTypes[shaderProgramTypeCount++] = type; };
    if (L == 1)
        addType(5);
    else if (es3)
    {
        addType(4);
        if (L >= 3)
            addType(3);
        if (L >= 4)
            addType(2);
    }
    else if (desktop)
    {
        addType(6);
        if (L >= 9)
            addType(7);
        if (L >= 11)
            addType(8);
    }
    caps.acceptedGLProgramTypeCount = shaderProgramTypeCount;
    for (int32_t i = 0; i < shaderProgramTypeCount; ++i)
        caps.acceptedGLProgramTypes[i] = shaderProgramTypes[i];

    // 7. Multisampling.
    hasMultisampledRenderTargets = desktop || es3
        || (L == 1 && !clamped
            && (AnyExtension({kGLEXT_multisampled_render_to_texture, kGLIMG_multisampled_render_to_texture,
                    kGLARB_framebuffer_object, kGLAPPLE_framebuffer_multisample})
                || (HasExtension(kGLNV_framebuffer_multisample) && HasExtension(kGLNV_framebuffer_blit))));
    // A maximum of 1 means no multisampling, and AddMultisampleUsage returns at once when it sees
    // it.
    if (!hasMultisampledRenderTargets && !hasMultisampleAutoResolve)
        maxAASamples = 1;
    else
    {
        // The IMG extension has its own enum for the sample limit, so it must be picked by
        // extension.
        maxAASamples = HasExtension(kGLIMG_multisampled_render_to_texture) ? getInt(GL_MAX_SAMPLES_IMG) : getInt(GL_MAX_SAMPLES);
        // A limit of 0 contradicts the flags set from extensions. Both are withdrawn and the
        // maximum goes back to 1, so that flags and limit agree.
        if (maxAASamples == 0)
        {
            hasMultisampledRenderTargets = false;
            hasMultisampleAutoResolve = false;
            maxAASamples = 1;
        }
    }

    // Per-format masks (bits 0-10 and the CPU-access bits).
    DetectFormatSupport(*this, caps);

    // 8. Defaults derived from the format masks.
    caps.ldrFormatByColorSpace[0] = 8;
    caps.ldrFormatByColorSpace[1] = caps.IsFormatSupported(4, kUsageRender, 0) ? 4 : 8;
    if (es && api.glGetIntegerv)
    {
        // A window surface with 5, 6 and 5 colour bits switches the first LDR entry from 8 to 69.
        // Any other layout, such as 8, 8 and 8, leaves it alone.
        const int32_t red = getInt(GL_RED_BITS), green = getInt(GL_GREEN_BITS), blue = getInt(GL_BLUE_BITS);
        if (red == 5 && green == 6 && blue == 5)
            caps.ldrFormatByColorSpace[0] = 69;
    }
    // Index 0 is the LDR colour default of the project's colour space, index 1 the HDR one.
    caps.defaultFormats[0] = caps.ldrFormatByColorSpace[GetActiveColorSpace() == 1 ? 1 : 0];
    // Tries 48, then 52, then falls back to the LDR default, so defaultFormats[0] must already be
    // set.
    defaultHDRFormat = caps.IsFormatSupported(48, kUsageRender, 0) ? 48
        : (caps.IsFormatSupported(52, kUsageRender, 0) ? 52 : caps.defaultFormats[0]);
    // Formats 21 and 45 are checked for sampling; 5 is the last resort and is taken without a
    // check.
    defaultSingleChannelFormat = caps.IsFormatSupported(21, kUsageSample, 0) ? 21
        : (caps.IsFormatSupported(45, kUsageSample, 0) ? 45 : 5);
    caps.defaultFormats[1] = defaultHDRFormat;
    // The first match wins: desktop gives 1 even if multiview or vertex shader layers are
    // available, and multiview is preferred to layers elsewhere.
    stereoMode = desktop ? 1 : (hasMultiview ? 3 : (hasLayerFromVertexShader ? 2 : 0));
    caps.hasGPUFences = isES3OrDesktop;

    // 9. Log output.
    PrintConsole("Renderer: %s\n", caps.rendererString.c_str());
    PrintConsole("Vendor:   %s\n", caps.vendorString.c_str());
    PrintConsole("Version:  %s\n", caps.versionString.c_str());
    PrintConsole("GLES:     %d\n", esVersionFromString);
    // The driver's list runs to thousands of characters: printed on every start
    // it buries the rest of the log, so only "-log-extensions" asks for it. A
    // driver that gives none is always reported.
    const core::string joined = JoinExtensionList(extensions);
    if (joined.empty())
        PrintConsoleLines("glGetString(GL_EXTENSIONS) - failure", 1023);
    else if (HasArgument("log-extensions"))
        PrintConsoleLines(joined.c_str(), 1023);
}

// Adds the MSAA usage bits to every renderable format. It must run after Init, which supplies
// maxAASamples, level and the render bits it tests. Bits are only added, never cleared, so a
// second run cannot lower a format's support.
void GraphicsCapsGLES::AddMultisampleUsage(ApiGLES& api, GraphicsCaps& caps)
{
    if (maxAASamples == 1)
        return;
    for (int32_t format = 0; format < kGraphicsFormatCount; ++format)
    {
        if (!((caps.formatUsage[format] >> kUsageRender) & 1u))
            continue;
        // Without a per-format query, as on ES 2.0, each renderable format is credited with the
        // context-wide maximum.
        int32_t samples = maxAASamples;
        if (level != kGLContextLevelES20 && api.glGetInternalformativ)
        {
            // Stays 0 if the query fails or writes nothing, and the format then gets no MSAA bit.
            GLint reported = 0;
            const uint32_t internal = api.GetTranslate().GetFormat(uint32_t(format)).internalFormat;
            // GL_SAMPLES lists the supported counts in descending order, so asking for a single
            // value returns the largest.
            api.glGetInternalformativ(GL_RENDERBUFFER, internal, GL_SAMPLES, 1, &reported);
            samples = std::min<int32_t>(reported, maxAASamples);
        }
        // The tests are cumulative. With a maximum of 8 and a format that reports 4, samples is 4,
        // which sets the 2x and 4x bits and leaves 8x and 16x unset.
        if (samples >= 2)
            caps.formatUsage[format] |= 1u << kUsageMSAA2x;
        if (samples >= 4)
            caps.formatUsage[format] |= 1u << kUsageMSAA4x;
        if (samples >= 8)
            caps.formatUsage[format] |= 1u << kUsageMSAA8x;
        if (samples >= 16)
            caps.formatUsage[format] |= 1u << kUsageMSAA16x;
    }
}
