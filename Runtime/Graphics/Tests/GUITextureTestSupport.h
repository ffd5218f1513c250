/*
 * Works in GUI pixels with y downwards: the vertex stage hands on the untransformed position, and
 * the fragment stage measures it from the rectangle's top left corner. The quadrant picks one
 * radius, in the order top left, top right, bottom right, bottom left, and fragments beyond that
 * arc are discarded; a radius of 0 cuts nothing. Whatever lies inside all four borders is
 * discarded next, so borders as wide as the rectangle leave it filled. The loader must run before
 * the drawer can obtain its material.
 */
#pragma once
// The built-in GUI texture shader for tests: an OpenGL ES program that cuts
// rounded corners and hollow borders from the "_Rect", "_BorderWidths" and
// "_CornerRadiuses" values, registered as "Hidden/Internal-GUITexture".
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Shaders/ScriptMapper.h"

namespace guitexturetest
{
// The built-in shader's program with the stage headers a test program carries.
inline const char kGUIProgram[] = R"(
#ifdef VERTEX
#version 300 es
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 _MainTex_ST;
in highp vec4 in_POSITION0;
in lowp vec4 in_COLOR0;
in highp vec2 in_TEXCOORD0;
out lowp vec4 vs_COLOR0;
out highp vec2 vs_TEXCOORD0;
out highp vec2 vs_GUIPOSITION;
void main()
{
    vs_COLOR0 = in_COLOR0;
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    vs_GUIPOSITION = in_POSITION0.xy;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform lowp sampler2D _MainTex;
uniform highp float _Rect[4];
uniform highp float _BorderWidths[4];
uniform highp float _CornerRadiuses[4];
in lowp vec4 vs_COLOR0;
in highp vec2 vs_TEXCOORD0;
in highp vec2 vs_GUIPOSITION;
out mediump vec4 SV_Target0;
void main()
{
    highp vec2 size = vec2(_Rect[2], _Rect[3]);
    highp vec2 p = vs_GUIPOSITION - vec2(_Rect[0], _Rect[1]);
    bool left = p.x < size.x * 0.5;
    bool top = p.y < size.y * 0.5;
    highp float r = left ? (top ? _CornerRadiuses[0] : _CornerRadiuses[3]) : (top ? _CornerRadiuses[1] : _CornerRadiuses[2]);
    highp vec2 centre = vec2(left ? r : size.x - r, top ? r : size.y - r);
    highp vec2 d = vec2(left ? centre.x - p.x : p.x - centre.x, top ? centre.y - p.y : p.y - centre.y);
    if (r > 0.0 && d.x > 0.0 && d.y > 0.0 && length(d) > r)
        discard;
    if (p.x > _BorderWidths[0] && p.y > _BorderWidths[1] && p.x < size.x - _BorderWidths[2] && p.y < size.y - _BorderWidths[3])
        discard;
    SV_Target0 = texture(_MainTex, vs_TEXCOORD0) * vs_COLOR0;
}
#endif
)";

// The caller has to destroy the returned shader.
inline Shader* LoadGUIShader()
{
    SerializedProperty texture;
    texture.m_Name = "_MainTex";
    texture.m_Type = kSerializedPropTexture;
    // One byte less than the array, to leave out the string's terminating zero.
    Shader* shader = drawtest::LoadShader("Hidden/Internal-GUITexture", kGUIProgram, sizeof(kGUIProgram) - 1, {texture});
    // Makes the shader available to lookups by name.
    GetScriptMapper().AddShader(shader, "Hidden/Internal-GUITexture");
    return shader;
}

} // namespace guitexturetest
