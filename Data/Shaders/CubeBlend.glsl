// Blends two cubemaps, face quad by face quad, level _Level of each.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp float _Level;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec3 in_TEXCOORD0;
out highp vec3 vs_DIRECTION;
void main()
{
    vs_DIRECTION = in_TEXCOORD0;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision highp float;
in highp vec3 vs_DIRECTION;
layout(location = 0) out highp vec4 SV_Target0;
uniform highp samplerCube _TexA;
uniform highp samplerCube _TexB;
uniform highp float _value;
void main()
{
    SV_Target0 = mix(textureLod(_TexA, vs_DIRECTION, _Level), textureLod(_TexB, vs_DIRECTION, _Level), _value);
}
#endif
