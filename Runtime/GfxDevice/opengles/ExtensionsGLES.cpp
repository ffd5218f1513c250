/*
 * Keeps two file-wide bit sets of the extensions the context reported, one for GL names and one
 * for WebGL names, and answers support questions from them. ParseExtensions clears both sets and
 * fills them by looking each reported name up in two tables. A name's position in its table is its
 * bit number and also the index that the queries take. The Supports functions combine these bits
 * with the feature level, the clamped flag and some device flags, so their answers mean something
 * only after ParseExtensions has run for the current context.
 */
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"

#include <cstring>

#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"

namespace
{
// The position of a name is its bit in s_GLSet, so the order must match the kGL constants passed
// to HasExtension. A name inserted in one place only would shift the meaning of those after it.
// Find calls strlen on each entry it visits, so no slot may be left null.
const char* const kGLNames[kGLExtensionCount] = {
    "GL_AMD_vertex_shader_layer",
    "GL_ANDROID_extension_pack_es31a",
    "GL_APPLE_color_buffer_packed_float",
    "GL_APPLE_framebuffer_multisample",
    "GL_APPLE_texture_format_BGRA8888",
    "GL_APPLE_texture_max_level",
    "GL_APPLE_texture_packed_float",
    "GL_ARB_clear_buffer_object",
    "GL_ARB_compute_shader",
    "GL_ARB_copy_buffer",
    "GL_ARB_copy_image",
    "GL_ARB_depth_clamp",
    "GL_ARB_depth_texture",
    "GL_ARB_direct_state_access",
    "GL_ARB_draw_buffers_blend",
    "GL_ARB_draw_elements_base_vertex",
    "GL_ARB_draw_indirect",
    "GL_ARB_draw_instanced",
    "GL_ARB_ES2_compatibility",
    "GL_ARB_ES3_compatibility",
    "GL_ARB_ES3_1_compatibility",
    "GL_ARB_ES3_2_compatibility",
    "GL_ARB_framebuffer_blit",
    "GL_ARB_framebuffer_object",
    "GL_ARB_framebuffer_sRGB",
    "GL_ARB_geometry_shader4",
    "GL_ARB_get_program_binary",
    "GL_ARB_internalformat_query2",
    "GL_ARB_invalidate_subdata",
    "GL_ARB_map_buffer_range",
    "GL_ARB_sampler_objects",
    "GL_ARB_separate_shader_objects",
    "GL_ARB_shader_image_load_store",
    "GL_ARB_shader_storage_buffer_object",
    "GL_ARB_shader_viewport_layer_array",
    "GL_ARB_sparse_texture",
    "GL_ARB_tessellation_shader",
    "GL_ARB_texture_compression_bptc",
    "GL_ARB_texture_compression_rgtc",
    "GL_ARB_texture_cube_map_array",
    "GL_ARB_texture_mirror_clamp_to_edge",
    "GL_ARB_texture_storage",
    "GL_ARB_texture_swizzle",
    "GL_ARB_texture_view",
    "GL_ARB_timer_query",
    "GL_ARB_transform_feedback3",
    "GL_ARB_uniform_buffer_object",
    "GL_ARB_vertex_array_object",
    "GL_ARB_vertex_buffer_object",
    "GL_ATI_meminfo",
    "GL_ATI_texture_mirror_once",
    "GL_EXT_blend_minmax",
    "GL_EXT_clip_cull_distance",
    "GL_EXT_color_buffer_float",
    "GL_EXT_color_buffer_half_float",
    "GL_EXT_copy_image",
    "GL_EXT_debug_label",
    "GL_EXT_debug_marker",
    "GL_EXT_direct_state_access",
    "GL_EXT_discard_framebuffer",
    "GL_EXT_disjoint_timer_query",
    "GL_EXT_draw_buffers",
    "GL_EXT_draw_elements_base_vertex",
    "GL_EXT_draw_instanced",
    "GL_EXT_float_blend",
    "GL_EXT_framebuffer_multisample_blit_scaled",
    "GL_EXT_geometry_shader",
    "GL_EXT_map_buffer_range",
    "GL_EXT_multisampled_render_to_texture",
    "GL_EXT_packed_depth_stencil",
    "GL_EXT_pvrtc_sRGB",
    "GL_EXT_render_snorm",
    "GL_EXT_separate_shader_objects",
    "GL_EXT_shader_texture_lod",
    "GL_EXT_shadow_samplers",
    "GL_EXT_sparse_texture",
    "GL_EXT_sRGB",
    "GL_EXT_sRGB_write_control",
    "GL_EXT_tessellation_shader",
    "GL_EXT_texture_buffer",
    "GL_EXT_texture_compression_rgtc",
    "GL_EXT_texture_compression_s3tc",
    "GL_EXT_texture_cube_map_array",
    "GL_EXT_texture_filter_anisotropic",
    "GL_EXT_texture_format_BGRA8888",
    "GL_EXT_texture_mirror_clamp",
    "GL_EXT_texture_mirror_clamp_to_edge",
    "GL_EXT_texture_norm16",
    "GL_EXT_texture_rg",
    "GL_EXT_texture_sRGB_decode",
    "GL_EXT_texture_sRGB_R8",
    "GL_EXT_texture_sRGB_RG8",
    "GL_EXT_texture_storage",
    "GL_EXT_texture_swizzle",
    "GL_EXT_texture_type_2_10_10_10_REV",
    "GL_EXT_texture_view",
    "GL_GOOGLE_depth_texture",
    "GL_IMG_multisampled_render_to_texture",
    "GL_IMG_texture_compression_pvrtc",
    "GL_IMG_texture_format_BGRA8888",
    "GL_KHR_blend_equation_advanced",
    "GL_KHR_blend_equation_advanced_coherent",
    "GL_KHR_debug",
    "GL_KHR_texture_compression_astc_ldr",
    "GL_KHR_texture_compression_astc_hdr",
    "GLX_MESA_query_renderer",
    "GL_NV_blend_equation_advanced",
    "GL_NV_blend_equation_advanced_coherent",
    "GL_NV_coverage_sample",
    "GL_NV_depth_nonlinear",
    "GL_NV_draw_buffers",
    "GL_NV_draw_instanced",
    "GL_NV_fbo_color_attachments",
    "GL_NV_framebuffer_blit",
    "GL_NV_framebuffer_multisample",
    "GL_NV_packed_float",
    "GL_NV_read_buffer",
    "GL_NV_sRGB_formats",
    "GL_NV_timer_query",
    "GL_NV_viewport_array2",
    "GL_NVX_gpu_memory_info",
    "GL_OES_compressed_ETC1_RGB8_texture",
    "GL_OES_copy_image",
    "GL_OES_depth24",
    "GL_OES_depth_texture",
    "GL_OES_depth_texture_cube_map",
    "GL_OES_draw_elements_base_vertex",
    "GL_OES_EGL_image",
    "GL_OES_element_index_uint",
    "GL_OES_fbo_render_mipmap",
    "GL_OES_geometry_shader",
    "GL_OES_get_program_binary",
    "GL_OES_mapbuffer",
    "GL_OES_packed_depth_stencil",
    "GL_OES_tessellation_shader",
    "GL_OES_texture_3D",
    "GL_OES_texture_cube_map_array",
    "GL_OES_texture_float",
    "GL_OES_texture_float_linear",
    "GL_OES_texture_half_float",
    "GL_OES_texture_half_float_linear",
    "GL_OES_texture_npot",
    "GL_OES_texture_view",
    "GL_OES_vertex_array_object",
    "GL_OES_vertex_half_float",
    "GL_OVR_multiview",
    "GL_OVR_multiview_multisampled_render_to_texture",
    "GL_WEBGL_depth_texture",
};
// Same rule as above with the kWeb constants. These names carry no GL_ prefix, which is how
// ParseExtensions tells the two kinds apart.
const char* const kWebNames[kWebExtensionCount] = {
    "ANGLE_instanced_arrays",
    "EXT_texture_filter_anisotropic",
    "EXT_sRGB",
    "WEBGL_color_buffer_float",
    "WEBGL_compressed_texture_astc_ldr",
    "WEBGL_compressed_texture_es3",
    "WEBGL_compressed_texture_etc1",
    "WEBGL_compressed_texture_pvrtc",
    "WEBGL_compressed_texture_s3tc",
    "WEBGL_compressed_texture_s3tc_srgb",
    "WEBGL_depth_texture",
    "WEBGL_draw_buffers",
    "WEBKIT_EXT_texture_filter_anisotropic",
    "WEBKIT_WEBGL_compressed_texture_s3tc",
};

// Five words give 160 bits, enough for the 148 names listed above. The last one, index 147, lands
// in word 4, bit 19. Growing the table past 160 names needs another word here.
uint32_t s_GLSet[5] = {0, 0, 0, 0, 0};
// A single word, so the web table can hold at most 32 names.
uint32_t s_WebSet = 0;

// The length test comes first because a string_view need not end in a zero byte, and memcmp would
// otherwise read past a short name.
bool StartsWith(std::string_view text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= n && std::memcmp(text.data(), prefix, n) == 0;
}

// Whole names only: "GL_OES_texture_float" never matches "GL_OES_texture_float_linear".
int32_t Find(std::string_view name, const char* const* table, int32_t count)
{
    // Comparing lengths first rules out prefixes and also keeps memcmp within both strings.
    for (int32_t i = 0; i < count; ++i)
        if (name.size() == std::strlen(table[i]) && std::memcmp(name.data(), table[i], name.size()) == 0)
            return i;
    // An unknown name is an ordinary result: the caller just leaves it out of the sets.
    return -1;
}
}

const char* GetGLExtensionName(int32_t extension)
{
    // An index outside the table gives an empty string, so callers can print the result without a
    // null check.
    return extension >= 0 && extension < kGLExtensionCount ? kGLNames[extension] : "";
}

const char* GetWebExtensionName(int32_t extension)
{
    return extension >= 0 && extension < kWebExtensionCount ? kWebNames[extension] : "";
}

bool HasExtension(int32_t extension)
{
    // The range test must stay in front, since it stops a bad index from reaching the array or the
    // shift. Index 40, for example, reads word 1, bit 8. The & binds tighter than &&, so the bit
    // is isolated before the conditions are joined.
    return extension >= 0 && extension < kGLExtensionCount && (s_GLSet[extension / 32] >> (extension % 32)) & 1u;
}

bool HasWebExtension(int32_t extension)
{
    return extension >= 0 && extension < kWebExtensionCount && (s_WebSet >> extension) & 1u;
}

// After this each query answers false until the next ParseExtensions.
void ResetExtensions()
{
    std::memset(s_GLSet, 0, sizeof(s_GLSet));
    s_WebSet = 0;
}

void ParseExtensions(const std::vector<std::string_view>& extensions)
{
    // Without this, extensions of an earlier context would stay set, because the loop only ever
    // adds bits. An empty list therefore means no extensions at all.
    ResetExtensions();
    for (std::string_view name : extensions)
    {
        // GLX_ needs its own test because its third character differs from GL_. A name goes to one
        // table only: "EXT_sRGB" sets the web bit and leaves the bit of "GL_EXT_sRGB" alone, so
        // code that accepts either has to ask for both.
        if (StartsWith(name, "GL_") || StartsWith(name, "GLX_"))
        {
            const int32_t i = Find(name, kGLNames, kGLExtensionCount);
            if (i >= 0)
                s_GLSet[i / 32] |= 1u << (i % 32);
        }
        else
        {
            // Repeated names do no harm, as setting a bit twice changes nothing.
            const int32_t i = Find(name, kWebNames, kWebExtensionCount);
            if (i >= 0)
                s_WebSet |= 1u << i;
        }
    }
}

core::string JoinExtensionList(const std::vector<std::string_view>& extensions)
{
    core::string joined;
    // Room for about 32 characters a name, to save reallocations; longer names still fit because
    // the string grows.
    joined.reserve(extensions.size() * 32);
    for (std::string_view name : extensions)
    {
        // The space goes before each name, so a non-empty result starts with one and an empty list
        // gives an empty string.
        joined += ' ';
        joined.append(name.data(), name.size());
    }
    return joined;
}

bool SupportsInvalidateFramebuffer(int32_t level, bool clamped)
{
    // Levels 2 to 5 have the call built in, so clamping does not take it away. Levels above 5 fall
    // through to false, even when the ARB extension is reported.
    if (level >= 2 && level <= 5)
        return true;
    if (level == 1)
        return !clamped && (HasExtension(kGLARB_invalidate_subdata) || HasExtension(kGLEXT_discard_framebuffer));
    return false;
}

bool SupportsTextureStorage(const GraphicsCapsGLES& caps, int32_t level, bool clamped)
{
    // Built-in levels are accepted before the clamped test, so clamping only rules out support
    // that comes from an extension.
    if ((level >= 10 && level <= 13) || (level >= 2 && level <= 5))
        return true;
    if (clamped)
        return false;
    if (HasExtension(kGLARB_texture_storage))
        return true;
    if (!HasExtension(kGLEXT_texture_storage))
        return false;
    // At level 1 the EXT extension is not enough alone: without the max-level extension, the
    // version parsed from the context's string must be above 2. A context reporting version 3 but
    // run at level 1 passes, one reporting 2 does not.
    if (level == 1 && !HasExtension(kGLAPPLE_texture_max_level))
        return caps.esVersionFromString > 2;
    return true;
}

bool SupportsDrawBuffers(int32_t level)
{
    if (level >= 2 && level <= 13)
        return true;
    // At level 1 the web extension suffices, while the NV route needs both extensions together.
    if (level == 1)
        return HasWebExtension(kWebWEBGL_draw_buffers)
            || (HasExtension(kGLNV_draw_buffers) && HasExtension(kGLNV_fbo_color_attachments));
    return false;
}

bool SupportsDisjointTimerQuery(const GraphicsCapsGLES& caps, bool clamped)
{
    // These device flags overrule the extension list, so the query is refused there even when the
    // driver reports it.
    if (caps.isNvidia || caps.isTegra || caps.isAdreno || clamped)
        return false;
    return HasExtension(kGLEXT_disjoint_timer_query);
}
