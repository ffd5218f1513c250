// The default lit material: albedo texture times colour, one directional
// light with a half-Lambert term, fog when asked for. With the main light's
// shadows on, the light term is scaled by its shadow map, read directly with
// depth comparison. The shadow-caster variant only writes depth, pushed away
// from the light by the caster bias so lit surfaces do not shadow themselves.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_WorldToObject;
uniform highp mat4 sedge_MatrixVP;
uniform highp mat4 sedge_MatrixV;
uniform highp vec4 _MainTex_ST;
uniform highp vec4 _WorldSpaceLightPos0;
uniform lowp vec4 _LightColor0;
uniform lowp vec4 _Color;
uniform highp vec4 _Time;
uniform highp vec4 sedge_LightShadowBias;
uniform highp mat4 sedge_WorldToShadow[4];
uniform highp vec4 _LightShadowData;
uniform highp vec4 _LightSplitsNear;
uniform highp vec4 _LightSplitsFar;

#ifdef VERTEX
#ifdef SHADOWS_DEPTH
in highp vec4 in_POSITION0;
void main()
{
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
    gl_Position.z += clamp(sedge_LightShadowBias.x / gl_Position.w, 0.0, 1.0) * gl_Position.w;
}
#else
in highp vec4 in_POSITION0;
in highp vec3 in_NORMAL0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
out highp vec3 vs_NORMAL0;
out highp float vs_FOG;
out highp vec4 vs_WORLD;
void main()
{
    highp vec4 world = sedge_ObjectToWorld * in_POSITION0;
    vs_WORLD = vec4(world.xyz, -(sedge_MatrixV * world).z);
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    vs_NORMAL0 = normalize((vec4(in_NORMAL0, 0.0) * sedge_WorldToObject).xyz);
    gl_Position = sedge_MatrixVP * world;
    vs_FOG = gl_Position.z;
}
#endif
#endif

#ifdef FRAGMENT
precision mediump float;
#ifdef SHADOWS_DEPTH
void main()
{
}
#else
uniform lowp sampler2D _MainTex;
#ifdef SHADOWS_SCREEN
uniform highp sampler2DShadow _ShadowMapTexture;
#endif
uniform lowp vec4 sedge_FogColor;
uniform highp vec4 sedge_FogParams;
in highp vec2 vs_TEXCOORD0;
in highp vec3 vs_NORMAL0;
in highp float vs_FOG;
in highp vec4 vs_WORLD;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 albedo = texture(_MainTex, vs_TEXCOORD0) * _Color;
    mediump float lambert = dot(normalize(vs_NORMAL0), normalize(_WorldSpaceLightPos0.xyz)) * 0.5 + 0.5;
    mediump float shadow = 1.0;
#ifdef SHADOWS_SCREEN
    // The cascade by view depth; beyond the last one nothing is shadowed.
    highp vec4 world = vec4(vs_WORLD.xyz, 1.0);
    highp vec4 weights = vec4(greaterThanEqual(vs_WORLD.wwww, _LightSplitsNear)) * vec4(lessThan(vs_WORLD.wwww, _LightSplitsFar));
    highp vec4 coord = sedge_WorldToShadow[0] * world * weights.x + sedge_WorldToShadow[1] * world * weights.y
        + sedge_WorldToShadow[2] * world * weights.z + sedge_WorldToShadow[3] * world * weights.w;
    if (dot(weights, vec4(1.0)) > 0.0)
        shadow = mix(_LightShadowData.x, 1.0, texture(_ShadowMapTexture, coord.xyz));
#endif
    lowp vec3 color = albedo.rgb * (_LightColor0.rgb * lambert * shadow + vec3(0.2));
#ifdef FOG_LINEAR
    mediump float fog = clamp(vs_FOG * sedge_FogParams.z + sedge_FogParams.w, 0.0, 1.0);
    color = mix(sedge_FogColor.rgb, color, fog);
#endif
    SV_Target0 = vec4(color, albedo.a);
}
#endif
#endif
