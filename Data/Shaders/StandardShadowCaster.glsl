// The default lit material's shadow caster: depth only. Surfaces are pulled in
// along their normal by the normal bias, more the more they turn from the
// light, and pushed away from it by the depth bias, so lit surfaces do not
// shadow themselves.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_WorldToObject;
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 sedge_LightShadowBias;
uniform highp vec4 _WorldSpaceLightPos0;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec3 in_NORMAL0;
void main()
{
    highp vec4 world = sedge_ObjectToWorld * in_POSITION0;
    highp vec3 normal = (vec4(in_NORMAL0, 0.0) * sedge_WorldToObject).xyz;
    if (sedge_LightShadowBias.z != 0.0 && dot(normal, normal) > 0.0)
    {
        normal = normalize(normal);
        highp vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - world.xyz * _WorldSpaceLightPos0.w);
        highp float cosine = dot(normal, toLight);
        world.xyz -= normal * (sedge_LightShadowBias.z * sqrt(max(1.0 - cosine * cosine, 0.0)));
    }
    gl_Position = sedge_MatrixVP * world;
    // The bias comes negated for a reversed depth range: it pushes away from the light
    // either way, and never towards it (where w is negative).
    float bias = sedge_LightShadowBias.x;
    gl_Position.z += clamp(bias / gl_Position.w, bias < 0.0 ? -1.0 : 0.0, bias > 0.0 ? 1.0 : 0.0) * gl_Position.w;
}
#endif

#ifdef FRAGMENT
precision mediump float;
void main()
{
}
#endif
