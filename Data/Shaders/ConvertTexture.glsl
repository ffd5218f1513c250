// Draws one face of a cube map over a 0..1 quad: the face "_faceIndex" names,
// laid out as the device stores a face (row 0 first), for copying into a
// texture of another format.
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
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp samplerCube _MainTex;
uniform highp float _faceIndex;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    highp float s = vs_TEXCOORD0.x * 2.0 - 1.0;
    highp float t = vs_TEXCOORD0.y * 2.0 - 1.0;
    int face = int(_faceIndex + 0.5);
    highp vec3 direction;
    if (face == 0)
        direction = vec3(1.0, -t, -s);
    else if (face == 1)
        direction = vec3(-1.0, -t, s);
    else if (face == 2)
        direction = vec3(s, 1.0, t);
    else if (face == 3)
        direction = vec3(s, -1.0, -t);
    else if (face == 4)
        direction = vec3(s, -t, 1.0);
    else
        direction = vec3(-s, -t, -1.0);
    SV_Target0 = texture(_MainTex, direction);
}
#endif
