// The default lit material: albedo texture times colour, one directional
// light with a half-Lambert term, fog when asked for.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_WorldToObject;
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 _MainTex_ST;
uniform highp vec4 _WorldSpaceLightPos0;
uniform lowp vec4 _LightColor0;
uniform lowp vec4 _Color;
uniform highp vec4 _Time;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec3 in_NORMAL0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
out highp vec3 vs_NORMAL0;
out highp float vs_FOG;
void main()
{
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    vs_NORMAL0 = normalize((vec4(in_NORMAL0, 0.0) * sedge_WorldToObject).xyz);
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
    vs_FOG = gl_Position.z;
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
uniform lowp vec4 sedge_FogColor;
uniform highp vec4 sedge_FogParams;
in highp vec2 vs_TEXCOORD0;
in highp vec3 vs_NORMAL0;
in highp float vs_FOG;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 albedo = texture(_MainTex, vs_TEXCOORD0) * _Color;
    mediump float lambert = dot(normalize(vs_NORMAL0), normalize(_WorldSpaceLightPos0.xyz)) * 0.5 + 0.5;
    lowp vec3 color = albedo.rgb * (_LightColor0.rgb * lambert + vec3(0.2));
#ifdef FOG_LINEAR
    mediump float fog = clamp(vs_FOG * sedge_FogParams.z + sedge_FogParams.w, 0.0, 1.0);
    color = mix(sedge_FogColor.rgb, color, fog);
#endif
    SV_Target0 = vec4(color, albedo.a);
}
#endif
