// Six-sided sky: each cube face is drawn by its own pass with its own texture.
// A face's points lie on its plane of the unit cube, so the axis along which
// the interpolated position reaches 1 names the face, and one program serves
// all six passes.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
out highp vec3 vs_CUBEPOS;
void main()
{
    vs_TEXCOORD0 = in_TEXCOORD0;
    vs_CUBEPOS = in_POSITION0.xyz;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp vec4 _Tint;
uniform mediump float _Exposure;
uniform lowp sampler2D _FrontTex;
uniform lowp sampler2D _BackTex;
uniform lowp sampler2D _LeftTex;
uniform lowp sampler2D _RightTex;
uniform lowp sampler2D _UpTex;
uniform lowp sampler2D _DownTex;
in highp vec2 vs_TEXCOORD0;
in highp vec3 vs_CUBEPOS;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    highp vec3 a = abs(vs_CUBEPOS);
    // Sample every face so that texture lookups stay in uniform control flow.
    lowp vec4 front = texture(_FrontTex, vs_TEXCOORD0);
    lowp vec4 back = texture(_BackTex, vs_TEXCOORD0);
    lowp vec4 left = texture(_LeftTex, vs_TEXCOORD0);
    lowp vec4 right = texture(_RightTex, vs_TEXCOORD0);
    lowp vec4 up = texture(_UpTex, vs_TEXCOORD0);
    lowp vec4 down = texture(_DownTex, vs_TEXCOORD0);
    lowp vec4 c;
    if (a.z >= a.x && a.z >= a.y)
        c = vs_CUBEPOS.z > 0.0 ? front : back;
    else if (a.x >= a.y)
        c = vs_CUBEPOS.x > 0.0 ? left : right;
    else
        c = vs_CUBEPOS.y > 0.0 ? up : down;
    // A tint of 0.5 leaves the texture as it is.
    SV_Target0 = vec4(c.rgb * _Tint.rgb * 2.0 * _Exposure, 1.0);
}
#endif
