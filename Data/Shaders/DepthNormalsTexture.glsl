// The camera's depth-normals texture, drawn in place of opaque materials: the
// view-space normal in red and green (stereographic, so z needs no channel)
// and the depth along the view over the far plane in blue and alpha, as two
// 8-bit halves of one 16-bit value.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_WorldToObject;
uniform highp mat4 sedge_MatrixVP;
uniform highp mat4 sedge_MatrixV;
uniform highp vec4 _ProjectionParams;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec3 in_NORMAL0;
out highp vec3 vs_NORMAL0;
out highp float vs_DEPTH;
void main()
{
    highp vec4 world = sedge_ObjectToWorld * in_POSITION0;
    highp vec3 normal = (vec4(in_NORMAL0, 0.0) * sedge_WorldToObject).xyz;
    vs_NORMAL0 = (sedge_MatrixV * vec4(normal, 0.0)).xyz;
    vs_DEPTH = -(sedge_MatrixV * world).z * _ProjectionParams.w;
    gl_Position = sedge_MatrixVP * world;
}
#endif

#ifdef FRAGMENT
precision highp float;
in highp vec3 vs_NORMAL0;
in highp float vs_DEPTH;
layout(location = 0) out highp vec4 SV_Target0;

#include "DepthNormalsEncoding.glsl"

void main()
{
    SV_Target0 = vec4(EncodeViewNormal(normalize(vs_NORMAL0)), EncodeDepth(clamp(vs_DEPTH, 0.0, 1.0)));
}
#endif
