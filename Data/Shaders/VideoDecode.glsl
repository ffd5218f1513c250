// The video decode passes: decoded planes or a platform pixel buffer blitted
// into a render texture. The pass's file defines which one (VIDEO_*). Planar
// and semi-planar YCbCr is BT.601 limited range; with alpha, the alpha is the
// luma of the right half of a Y plane twice the picture's width. Decoded
// planes (stored bottom row first) are read texel by texel and converted in
// the CPU conversion's 6-bit fixed point, so both give the same picture, odd
// sizes too (the last column and row of an odd size take the last chroma sample).
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 _MainTex_ST;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
void main()
{
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
#if defined(VIDEO_FLIP)
    // Pixel buffers come top row first.
    vs_TEXCOORD0.y = 1.0 - vs_TEXCOORD0.y;
#endif
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision highp float;
uniform highp sampler2D _MainTex;
uniform highp sampler2D _SecondTex;
uniform highp sampler2D _ThirdTex;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;

vec3 YCbCrToRGB(float y, float cb, float cr)
{
    float c = 1.1643836 * (y - 0.0627451);
    return clamp(vec3(c + 1.5960268 * (cr - 0.5), c - 0.3917623 * (cb - 0.5) - 0.8129676 * (cr - 0.5),
        c + 2.0172321 * (cb - 0.5)), 0.0, 1.0);
}

vec3 ToLinear(vec3 c)
{
#ifdef ADJUST_TO_LINEARSPACE
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
#else
    return c;
#endif
}

#ifdef VIDEO_PLANAR
float Sample255(sampler2D plane, ivec2 at) { return floor(texelFetch(plane, at, 0).r * 255.0 + 0.5); }
#endif

void main()
{
    vec2 uv = vs_TEXCOORD0;
#if defined(VIDEO_PLANAR)
    ivec2 lumaSize = textureSize(_MainTex, 0);
    int chromaRows = textureSize(_SecondTex, 0).y;
#ifdef VIDEO_ALPHA
    int width = lumaSize.x / 2;
#else
    int width = lumaSize.x;
#endif
    int height = lumaSize.y;
    ivec2 p = clamp(ivec2(floor(uv * vec2(float(width), float(height)))), ivec2(0), ivec2(width - 1, height - 1));
    // Chroma pairs rows counted from the top.
    int fromTop = height - 1 - p.y;
    ivec2 c = ivec2(p.x / 2, chromaRows - 1 - fromTop / 2);
    float y = 74.0 * Sample255(_MainTex, p);
    float cb = Sample255(_SecondTex, c);
    float cr = Sample255(_ThirdTex, c);
    vec3 rgb = floor(vec3(y + 102.0 * cr - 14240.0, y - 52.0 * cr - 25.0 * cb + 8672.0, y + 127.0 * cb - 17440.0) / 64.0);
    rgb = clamp(rgb, 0.0, 255.0) / 255.0;
#ifdef VIDEO_ALPHA
    float alpha = texelFetch(_MainTex, ivec2(p.x + width, p.y), 0).r;
#ifdef VIDEO_ALPHA_LIMITED
    alpha = clamp((alpha - 0.0627451) * 1.1643836, 0.0, 1.0);
#endif
#else
    float alpha = 1.0;
#endif
    SV_Target0 = vec4(ToLinear(rgb), alpha);
#elif defined(VIDEO_SEMIPLANAR)
#ifdef VIDEO_ALPHA
    // The colour's luma is the left half; the alpha the right half.
    vec2 colourUV = vec2(uv.x * 0.5, uv.y);
    float alpha = texture(_MainTex, vec2(0.5 + uv.x * 0.5, uv.y)).r;
#ifdef VIDEO_ALPHA_LIMITED
    alpha = clamp((alpha - 0.0627451) * 1.1643836, 0.0, 1.0);
#endif
#else
    vec2 colourUV = uv;
    float alpha = 1.0;
#endif
    float y = texture(_MainTex, colourUV).r;
    vec2 c = texture(_SecondTex, uv).rg;
    SV_Target0 = vec4(ToLinear(YCbCrToRGB(y, c.x, c.y)), alpha);
#elif defined(VIDEO_RGBA_SPLIT)
    vec4 colour = texture(_MainTex, vec2(uv.x * 0.5, uv.y));
    float alpha = texture(_MainTex, vec2(0.5 + uv.x * 0.5, uv.y)).g;
    SV_Target0 = vec4(ToLinear(colour.rgb), alpha);
#else
    vec4 colour = texture(_MainTex, uv);
    SV_Target0 = vec4(ToLinear(colour.rgb), colour.a);
#endif
}
#endif
