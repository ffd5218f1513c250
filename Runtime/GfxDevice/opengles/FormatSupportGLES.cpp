// Which engine pixel formats the context can sample, filter, render, blend and
// load/store, as one usage mask per GraphicsFormat.
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
enum : uint32_t
{
    // Each name is one bit at its kUsage position, so masks can be joined with |. SL and RB are
    // the usual pairs: sample with linear, and render with blend.
    S = 1u << kUsageSample, LIN = 1u << kUsageLinear, SP = 1u << kUsageSparse, R = 1u << kUsageRender,
    B = 1u << kUsageBlend, LSB = 1u << kUsageLoadStore, SL = S | LIN, RB = R | B,
};

// Lets a mask be written as one expression, where a failed condition adds no bits.
uint32_t If(bool condition, uint32_t bits) { return condition ? bits : 0u; }

bool InList(int32_t format, std::initializer_list<int32_t> list)
{
    for (int32_t f : list)
        if (f == format)
            return true;
    return false;
}
}

// Reads the parsed extension sets, the flags in g, and the compute support and renderer string
// already in caps, so all of these must be filled in beforehand. It first reduces them to named
// conditions, then builds one mask per format, and overwrites each entry of formatUsage in the
// loop's range.
void DetectFormatSupport(const GraphicsCapsGLES& g, GraphicsCaps& caps)
{
    const int32_t L = g.level;
    const bool clamped = g.forceClamped;
    // notES2 excludes level 1 only, so it is true on desktop as well as on the ES 3 levels.
    const bool desktop = IsDesktopLevel(L), es3 = IsLevelIn(L, 2, 5), es = IsESLevel(L), notES2 = L != 1;
    // Does not look at clamped. Conditions that must ignore extensions on a clamped context test
    // the flag themselves.
    auto ext = [](int32_t e) { return HasExtension(e); };
    const bool srgb8 = desktop || es3;
    const bool rg = desktop || es3 || (L == 1 && !clamped && ext(kGLEXT_texture_rg));
    const bool swizzle = g.hasTextureSwizzle;
    // Swizzling counts as BGRA support, so no BGRA extension is needed when it is available.
    const bool bgra = desktop || swizzle || ext(kGLAPPLE_texture_format_BGRA8888) || ext(kGLEXT_texture_format_BGRA8888)
        || ext(kGLIMG_texture_format_BGRA8888);
    const bool sparse = g.hasSparseTextures;
    const bool compute = caps.SupportsCompute();
    // Narrower than compute: a context with compute that is not desktop gets load/store only for
    // the formats that use CS below.
    const bool loadStore = compute && desktop;
    // Level 1 needs the extension, and higher levels have the texture type built in. A clamped
    // level 1 context gets false even when the extension is reported.
    auto texBy = [&](int32_t extension) { return clamped ? notES2 : (L == 1 ? ext(extension) : true); };
    const bool halfTex = texBy(kGLOES_texture_half_float);
    const bool floatTex = texBy(kGLOES_texture_float);
    const bool packedFloatTex = clamped ? notES2 : (L == 1 ? (ext(kGLAPPLE_texture_packed_float) || ext(kGLNV_packed_float)) : true);
    const bool halfLinear = notES2 ? (desktop || es3) : ext(kGLOES_texture_half_float_linear);
    // Unlike half floats, which filter on ES 3 without an extension, full floats need the linear
    // extension on every ES level.
    const bool floatLinear = (es && ext(kGLOES_texture_float_linear)) || desktop;
    // Sampling and rendering are decided apart: on ES, sampling also requires an ES 3 level, while
    // the render test looks at the extension alone.
    const bool norm16 = desktop || (es3 && ext(kGLEXT_texture_norm16));
    const bool norm16Render = desktop || ext(kGLEXT_texture_norm16);
    const bool snormRender = desktop || ext(kGLEXT_render_snorm);
    const bool floatRender = desktop || L == 5 || (!clamped && ext(kGLEXT_color_buffer_float));
    // The four-channel case also accepts the WebGL extension, which floatRender, used for the one-
    // and two-channel formats, does not.
    const bool floatRenderRGBA = desktop || L == 5 || (!clamped && (HasWebExtension(kWebWEBGL_color_buffer_float) || ext(kGLEXT_color_buffer_float)));
    bool halfRender = desktop || L == 5;
    if (!halfRender && !clamped)
    {
        // The float extension also covers half-float targets, except on level 1 devices matching
        // the renderer test. Those end up false without the half-float extension being tried,
        // because the else branch is not reached.
        if (ext(kGLEXT_color_buffer_float))
            halfRender = !(L == 1 && g.isAdreno && caps.rendererString.find("Adreno (TM) 3") != core::string::npos);
        else
            halfRender = ext(kGLEXT_color_buffer_half_float) && (es3 || (ext(kGLEXT_texture_rg) && ext(kGLOES_texture_half_float)));
    }
    // Used for the four-channel half format only. It has neither the renderer exception nor the
    // need for the RG and half-float texture extensions at level 1.
    const bool halfRenderRGBA = desktop || L == 5 || (!clamped && (ext(kGLEXT_color_buffer_float) || ext(kGLEXT_color_buffer_half_float)));
    // Counts only together with a renderable float format; desktop gets blending without it.
    const bool floatBlend = ext(kGLEXT_float_blend);
    const bool packedFloatRender = !clamped && (es3 || ext(kGLAPPLE_texture_packed_float)) && ext(kGLAPPLE_color_buffer_packed_float);
    // Built in on desktop and at levels 4 and 5. Levels 2 and 3 need one of two extensions, and
    // level 1 needs either the Apple texture and render pair or the NV extension alone.
    bool rg11b10Render = desktop || IsLevelIn(L, 4, 5);
    if (!rg11b10Render && !clamped)
    {
        if (IsLevelIn(L, 2, 3))
            rg11b10Render = ext(kGLEXT_color_buffer_float) || ext(kGLAPPLE_color_buffer_packed_float);
        else if (L == 1)
            rg11b10Render = (ext(kGLAPPLE_texture_packed_float) && ext(kGLAPPLE_color_buffer_packed_float)) || ext(kGLNV_packed_float);
    }
    const bool rgb10a2Tex = L == 1 ? ext(kGLEXT_texture_type_2_10_10_10_REV) : true;
    const bool depth24 = g.hasDepth24, packedDS = g.hasPackedDepthStencil;
    const bool depthTex = g.hasDepthTextures, shadowSamplers = g.hasShadowSamplers;
    const bool s3tc = desktop || (!clamped && (ext(kGLEXT_texture_compression_s3tc) || HasWebExtension(kWebWEBGL_compressed_texture_s3tc)
                                                 || HasWebExtension(kWebWEBKIT_WEBGL_compressed_texture_s3tc)));
    const bool s3tcSRGB = desktop || (!clamped && (ext(kGLEXT_sRGB) || ext(kGLNV_sRGB_formats) || g.isIntel
                                                     || HasWebExtension(kWebWEBGL_compressed_texture_s3tc_srgb)));
    // This mask is written as raw bits and goes into m unchanged, as do pvrtcSRGB and astcHDR, so
    // all three depend on the numeric order of the kUsage values. 3 is bits 0 and 1, 2 is bit 1
    // alone; the extension cases add bit 0 to the 2.
    const uint32_t rgtc = desktop ? 3u : (clamped ? 2u : (ext(kGLARB_texture_compression_rgtc) ? 3u : 2u | If(ext(kGLEXT_texture_compression_rgtc), 1)));
    const bool bptc = IsLevelIn(L, 10, 13) || (!clamped && ext(kGLARB_texture_compression_bptc));
    const bool pvrtc = !clamped && (ext(kGLIMG_texture_compression_pvrtc) || HasWebExtension(kWebWEBGL_compressed_texture_pvrtc));
    const uint32_t pvrtcSRGB = clamped ? 2u : (2u | If(ext(kGLEXT_pvrtc_sRGB), 1));
    // The AMD test comes first and overrules both level and extensions.
    const bool etc2 = g.isAMD ? false
        : (IsLevelIn(L, 11, 13) || es3 || (!clamped && (ext(kGLARB_ES3_compatibility) || HasWebExtension(kWebWEBGL_compressed_texture_es3))));
    // ETC2 decoders also read ETC1 data, so etc2 support is enough here. When clamped, it is the
    // only way to get ETC1.
    const bool etc1 = clamped ? etc2
        : (ext(kGLOES_compressed_ETC1_RGB8_texture) || HasWebExtension(kWebWEBGL_compressed_texture_etc1) || etc2);
    const bool astcLDR = IsLevelIn(L, 4, 5)
        || (!clamped && (ext(kGLKHR_texture_compression_astc_ldr) || HasWebExtension(kWebWEBGL_compressed_texture_astc_ldr)));
    const uint32_t astcHDR = clamped ? 2u : (2u | If(ext(kGLKHR_texture_compression_astc_hdr), 1));
    // LS is for formats with load/store on desktop only, CS for those that have it wherever
    // compute runs.
    const uint32_t LS = If(loadStore, LSB), CS = If(compute, LSB);
    // Adds the sparse bit only when the context has sparse textures and the format itself is
    // usable, which each branch states in its argument.
    auto SPif = [&](bool x) { return If(sparse && x, SP); };

    // f is the GraphicsFormat value itself, so the numbers in the branches must follow any
    // renumbering of that enum. The first matching branch wins, and IsLevelIn serves here as a
    // range test on formats, not on levels.
    for (int32_t f = 0; f < kGraphicsFormatCount; ++f)
    {
        // A format that no branch names keeps 0. LIN is often set without S, so the linear bit
        // alone does not mean that a format can be sampled. Format 5 with rg false and es true
        // gets S and LIN but neither R nor B.
        uint32_t m = 0;
        if (f == 0)
            m = 0;
        else if (f == 1)
            m = LIN | If(ext(kGLEXT_texture_sRGB_R8), S);
        else if (f == 2)
            m = LIN | If(ext(kGLEXT_texture_sRGB_RG8), S);
        else if (f == 3)
            m = If(srgb8, S) | LIN | If(desktop, RB);
        else if (f == 4)
            m = srgb8 ? (SL | RB) : LIN;
        else if (f == 5)
            m = If(rg || es, S) | LIN | If(rg, RB) | LS | SPif(rg || es);
        else if (f == 6)
            m = If(rg, S | RB | If(sparse, SP)) | LIN | LS;
        else if (f == 7)
            m = SL | RB;
        else if (f == 8)
            m = SL | RB | CS | SPif(true);
        else if (f == 9 || f == 10)
            m = LIN | If(notES2, S) | If(snormRender, RB) | LS | SPif(snormRender || notES2);
        else if (f == 11)
            m = LIN | If(notES2, S) | If(desktop, R | B);
        else if (f == 12)
            m = LIN | If(notES2, S) | If(snormRender, RB) | CS | SPif(snormRender || notES2);
        else if (InList(f, {13, 14, 17, 18, 29, 30, 33, 34, 38, 42}))
            m = If(notES2, S | R) | LS | SPif(notES2);
        else if (InList(f, {15, 19, 31, 35}))
            m = If(notES2, S) | If(desktop, R);
        else if (InList(f, {16, 20, 32, 36, 37, 40, 41, 44}))
            m = If(notES2, S | R) | CS | SPif(notES2);
        else if (f == 39 || f == 43)
            m = If(notES2, S) | If(desktop, R) | SPif(notES2 || desktop);
        else if (InList(f, {21, 22, 24}))
            m = LIN | If(norm16, S) | If(norm16Render, RB) | LS | SPif(norm16Render || norm16);
        else if (f == 23 || f == 27)
            m = If(norm16, S) | LIN | If(desktop, RB);
        else if (InList(f, {25, 26, 28}))
            m = LIN | If(norm16, S) | If(snormRender, RB) | LS | SPif(snormRender || norm16);
        else if (f == 45 || f == 46)
            m = If(rg && halfTex, S) | If(halfRender, RB) | If(halfLinear, LIN) | LS | SPif(halfRender || (rg && halfTex));
        else if (f == 47)
            m = If(halfTex, S) | If(halfLinear, LIN) | If(desktop, RB);
        else if (f == 48)
            m = If(halfTex, S) | If(halfLinear, LIN) | If(halfRenderRGBA, RB) | CS | SPif(halfRenderRGBA || halfTex);
        else if (f == 49 || f == 50)
            m = If(rg && floatTex, S) | If(floatRender, R) | If(floatRender && (floatBlend || desktop), B)
                | If(floatLinear, LIN) | (f == 49 ? CS : LS) | SPif(floatRender || (rg && floatTex));
        else if (f == 51)
            m = If(floatTex, S) | If(floatLinear, LIN) | If(desktop, RB);
        else if (f == 52)
            m = If(floatTex, S) | If(floatRenderRGBA, R) | If(floatRenderRGBA && (floatBlend || desktop), B)
                | If(floatLinear, LIN) | CS | SPif(floatRenderRGBA || floatTex);
        else if (f == 53)
            m = LIN | If(L == 1, S);
        else if (f == 54)
            m = rg && swizzle ? SL : (LIN | If(L == 1, S));
        else if (f == 55)
            m = LIN | If(norm16 && swizzle, S);
        else if (f == 56 || f == 58)
            m = LIN | If(swizzle, S);
        else if (f == 57 || f == 59)
            m = LIN | If(bgra, S);
        else if (IsLevelIn(f, 60, 65) || f == 78 || f == 79)
            m = LIN | If(notES2, S);
        else if (f == 66)
            m = S | LIN | R;
        else if (f == 67)
            m = LIN | R;
        else if (f == 68)
            m = LIN | R | If(desktop, S) | SPif(true);
        else if (f == 69 || f == 71)
            m = S | LIN | R;
        else if (f == 70)
            m = LIN | R | If(es, S);
        else if (f == 72)
            m = LIN | If(desktop, S | R);
        else if (f == 73)
            m = LIN | If(packedFloatTex, S) | If(packedFloatRender, RB) | SPif(packedFloatRender || packedFloatTex);
        else if (f == 74)
            m = LIN | If(packedFloatTex, S) | If(rg11b10Render, RB) | LS | SPif(packedFloatTex || rg11b10Render);
        else if (f == 75)
            m = LIN | If(rgb10a2Tex, S | RB) | LS | SPif(rgb10a2Tex);
        else if (f == 76)
            m = LIN | If(desktop, S | R) | LS | SPif(desktop);
        else if (f == 77 || IsLevelIn(f, 80, 86) || f == 89 || f == 144)
            m = 0;
        else if (f == 87)
            m = LIN | If(srgb8 && bgra, RB);
        else if (f == 88)
            m = LIN | If(bgra, RB);
        else if (f == 90)
            m = S | R | B | If(desktop, LIN);
        else if (f == 91)
            m = If(depth24 || desktop, S) | If(depth24, RB);
        else if (f == 92)
            m = R | If(packedDS || desktop, S) | If(packedDS, B);
        else if (f == 93 || f == 94)
            m = If(desktop, S) | If(notES2, S | R | B);
        else if (f == 95)
            m = LIN | If(notES2, S | R | B);
        else if (f == 96 || f == 98 || f == 100)
            m = LIN | If(s3tcSRGB, S);
        else if (f == 97 || f == 99 || f == 101)
            m = LIN | If(s3tc, S);
        else if (IsLevelIn(f, 102, 105))
            m = rgtc;
        else if (IsLevelIn(f, 106, 109))
            m = LIN | If(bptc, S);
        else if (f == 110 || f == 112 || f == 114 || f == 116)
            m = pvrtcSRGB;
        else if (f == 111 || f == 113 || f == 115 || f == 117)
            m = LIN | If(pvrtc, S);
        else if (f == 118)
            m = LIN | If(etc1, S);
        else if (IsLevelIn(f, 119, 128))
            m = LIN | If(etc2, S);
        else if (IsLevelIn(f, 129, 140))
            m = LIN | If(astcLDR, S);
        else if (f == 141)
            m = LIN;
        else if (f == 142)
            m = If(depthTex, R) | If(desktop, S);
        else if (f == 143)
            m = LIN | If(shadowSamplers, R);
        else if (IsLevelIn(f, 145, 150))
            m = astcHDR;

        // CPU access, pixel access and read-back bits from the shared lists.
        const bool sampled = (m & S) != 0, rendered = (m & R) != 0;
        // The added bits depend on the finished mask, so this has to follow the branches: a listed
        // format gains nothing if the context cannot sample or render it.
        const bool cpuList = InList(f, {1, 2, 3, 4, 5, 6, 7, 8, 21, 54, 87, 88, 66, 69, 45, 46, 48, 49, 50, 52, 89, 73});
        // Compressed formats can be read by the CPU once they are sampled, but pixel writing below
        // is limited to the list.
        if (sampled && (IsCompressedFormat(uint32_t(f)) || cpuList))
            m |= 1u << kUsageGetPixels;
        if (sampled && cpuList)
            m |= 1u << kUsageSetPixels;
        // Reading back needs a renderable format, not a sampled one. Format 69 qualifies on ES
        // only.
        if (rendered && (InList(f, {2, 3, 4, 6, 7, 8, 87, 88, 45, 21, 48, 52, 89}) || (f == 69 && es)))
            m |= 1u << kUsageReadPixels;
        // A list of its own, not a subset of cpuList: 56 to 59 appear only here, while 2 and 6
        // appear only there. Format 5 from the example above is in both, so it gains the get, set
        // and 32-bit set bits but no read-back.
        if (sampled && InList(f, {1, 3, 4, 5, 7, 8, 54, 56, 57, 58, 59, 87, 88}))
            m |= 1u << kUsageSetPixels32;
        caps.formatUsage[f] = m;
    }
    // Format 69 gets R unconditionally above, so this flag always agrees with its read-back bit.
    caps.allowsReadPixelsFormat69 = es;
}
