// Rich text drawn from a signed distance-field atlas: the face, an outline
// inside the face edge, an optional underlay (drop shadow) and glow, all sized
// by the scale ratios the package writes so that no layer reaches past the
// glyph's padding. uv2.y carries the glyph's scale (negative for bold), from
// which the edge sharpness follows. Pixels outside the clip rectangle fade by
// the mask softness (soft mask) or are cut (hard mask).
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform lowp vec4 _FaceColor;
uniform lowp vec4 _OutlineColor;
uniform highp float _FaceDilate;
uniform highp float _OutlineWidth;
uniform highp float _OutlineSoftness;
uniform highp float _WeightNormal;
uniform highp float _WeightBold;
uniform highp float _ScaleRatioA;
uniform highp float _ScaleRatioB;
uniform highp float _ScaleRatioC;
uniform highp float _GradientScale;
uniform highp float _Sharpness;
uniform highp float _ScaleX;
uniform highp float _ScaleY;
uniform highp float _VertexOffsetX;
uniform highp float _VertexOffsetY;
uniform highp float _UnderlayOffsetX;
uniform highp float _UnderlayOffsetY;
uniform highp float _UnderlayDilate;
uniform highp float _UnderlaySoftness;
uniform highp float _TextureWidth;
uniform highp float _TextureHeight;
uniform highp vec4 _ClipRect;
uniform highp float _MaskSoftnessX;
uniform highp float _MaskSoftnessY;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in lowp vec4 in_COLOR0;
in highp vec2 in_TEXCOORD0;
in highp vec2 in_TEXCOORD1;
out lowp vec4 vs_COLOR0;
out highp vec2 vs_TEXCOORD0;
out highp vec4 vs_PARAMS;      // x: edge scale, y: bias, z: outline, w: unused
out highp vec4 vs_CANVASPOSITION;
out highp vec2 vs_UNDERLAYUV;
void main()
{
    highp vec4 position = in_POSITION0;
    position.xy += vec2(_VertexOffsetX, _VertexOffsetY);
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * position);
    highp float bold = in_TEXCOORD1.y < 0.0 ? 1.0 : 0.0;
    highp float scale = abs(in_TEXCOORD1.y) * _GradientScale * (_Sharpness + 1.0);
    scale = max(scale, 0.0001);
    highp float weight = mix(_WeightNormal, _WeightBold, bold) / 4.0;
    weight = (weight + _FaceDilate) * _ScaleRatioA * 0.5;
    highp float bias = (0.5 - weight) + (0.5 / scale);
    highp float outline = _OutlineWidth * _ScaleRatioA * 0.5 * scale;
    vs_PARAMS = vec4(scale, bias, outline, 0.0);
    vs_COLOR0 = in_COLOR0;
    vs_TEXCOORD0 = in_TEXCOORD0;
    vs_CANVASPOSITION = in_POSITION0;
    highp vec2 texel = vec2(1.0 / _TextureWidth, 1.0 / _TextureHeight);
    vs_UNDERLAYUV = in_TEXCOORD0 - vec2(_UnderlayOffsetX, _UnderlayOffsetY) * _GradientScale * texel * _ScaleRatioC;
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
uniform lowp vec4 _UnderlayColor;
uniform lowp vec4 _GlowColor;
uniform highp float _GlowOffset;
uniform highp float _GlowInner;
uniform highp float _GlowOuter;
uniform highp float _GlowPower;
in lowp vec4 vs_COLOR0;
in highp vec2 vs_TEXCOORD0;
in highp vec4 vs_PARAMS;
in highp vec4 vs_CANVASPOSITION;
in highp vec2 vs_UNDERLAYUV;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    highp float scale = vs_PARAMS.x;
    highp float bias = vs_PARAMS.y;
    highp float outline = vs_PARAMS.z;
    highp float d = texture(_MainTex, vs_TEXCOORD0).a * scale;
    highp float softness = _OutlineSoftness * _ScaleRatioA * scale;
    highp float edge = d - bias * scale;

    lowp vec4 face = _FaceColor * vs_COLOR0;
    face.rgb *= face.a;
    lowp vec4 line = _OutlineColor;
    line.rgb *= line.a;
    // The bias already holds half a pixel: the face is half covered where the distance says the
    // glyph's edge is, and an outline centred on that edge widens it by half its width each way.
    highp float inward = -edge;
    highp float faceAlpha = 1.0 - clamp((inward - outline * 0.5 + softness * 0.5) / (1.0 + softness), 0.0, 1.0);
    highp float lineAlpha = clamp(inward + outline * 0.5, 0.0, 1.0) * sqrt(min(1.0, outline));
    face = mix(face, line, lineAlpha);
    lowp vec4 color = face * faceAlpha;

#ifdef SEDGE_TEXT_UNDERLAY
    highp float ud = texture(_MainTex, vs_UNDERLAYUV).a * scale;
    highp float us = _UnderlaySoftness * _ScaleRatioC * scale;
    highp float ubias = bias - _UnderlayDilate * _ScaleRatioC * 0.5;
    lowp vec4 under = _UnderlayColor;
    under.rgb *= under.a;
    color += under * clamp((ud - ubias * scale + 0.5) / (1.0 + us) + 0.5, 0.0, 1.0) * (1.0 - color.a);
#endif

#ifdef SEDGE_TEXT_GLOW
    highp float g = (texture(_MainTex, vs_TEXCOORD0).a - 0.5 + _GlowOffset * _ScaleRatioB * 0.5) * 2.0;
    highp float reach = g >= 0.0 ? _GlowInner : _GlowOuter;
    highp float glow = pow(clamp(1.0 - abs(g) / max(reach * _ScaleRatioB, 0.0001), 0.0, 1.0), 1.0 / max(_GlowPower, 0.0001));
    lowp vec4 halo = vec4(_GlowColor.rgb, 1.0) * _GlowColor.a * glow;
    color.rgb += halo.rgb * (1.0 - color.a);
    color.a = max(color.a, halo.a);
#endif

#if defined(SEDGE_TEXT_MASK_SOFT) || defined(SEDGE_TEXT_MASK_HARD)
    highp vec2 p = vs_CANVASPOSITION.xy;
#ifdef SEDGE_TEXT_MASK_SOFT
    highp vec2 soft = max(vec2(_MaskSoftnessX, _MaskSoftnessY), vec2(0.0001));
    highp vec2 inside = clamp((p - _ClipRect.xy) / soft, 0.0, 1.0) * clamp((_ClipRect.zw - p) / soft, 0.0, 1.0);
#else
    highp vec2 inside = step(_ClipRect.xy, p) * step(p, _ClipRect.zw);
#endif
    color *= inside.x * inside.y;
#endif
    SV_Target0 = color;
}
#endif
