// The default lit material's shadow caster: depth only, pushed away from the
// light by the caster bias so lit surfaces do not shadow themselves.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 sedge_LightShadowBias;

#ifdef VERTEX
in highp vec4 in_POSITION0;
void main()
{
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
    gl_Position.z += clamp(sedge_LightShadowBias.x / gl_Position.w, 0.0, 1.0) * gl_Position.w;
}
#endif

#ifdef FRAGMENT
precision mediump float;
void main()
{
}
#endif
