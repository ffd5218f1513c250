// Unlit texture times tint times vertex colour: sprites, UI, blits and particles.
// Mesh particles drawn instanced (PROCEDURAL_INSTANCING_ON) read their transform,
// colour and sheet frame from the instance buffer, one record of 14 words per
// particle: the mesh columns X, Y, Z and the translation (3 floats each), the
// packed RGBA8 colour, the sheet frame.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 _MainTex_ST;
uniform lowp vec4 _Color;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in lowp vec4 in_COLOR0;
in highp vec2 in_TEXCOORD0;
out lowp vec4 vs_COLOR0;
out highp vec2 vs_TEXCOORD0;
#ifdef PROCEDURAL_INSTANCING_ON
// (apply, tiles across, 1 / tiles across, 1 / tiles down)
uniform highp vec4 sedge_ParticleUVShiftData;
uniform highp float sedge_ParticleUseMeshColors;
// The first record of the draw plus one half; Vulkan's instance index counts from it already.
uniform highp float sedge_BaseInstanceID;
layout(std430) readonly buffer sedge_ParticleInstanceData { highp uint sedge_ParticleInstances[]; };

highp vec3 InstanceColumn(highp uint at)
{
    return uintBitsToFloat(uvec3(sedge_ParticleInstances[at], sedge_ParticleInstances[at + 1u], sedge_ParticleInstances[at + 2u]));
}

void main()
{
#ifdef VULKAN
    highp uint record = uint(gl_InstanceIndex) * 14u;
#else
    highp uint record = (uint(sedge_BaseInstanceID) + uint(gl_InstanceID)) * 14u;
#endif
    highp vec3 world = InstanceColumn(record + 9u) + InstanceColumn(record) * in_POSITION0.x +
        InstanceColumn(record + 3u) * in_POSITION0.y + InstanceColumn(record + 6u) * in_POSITION0.z;
    lowp vec4 color = unpackUnorm4x8(sedge_ParticleInstances[record + 12u]);
    if (sedge_ParticleUseMeshColors > 0.5)
        color *= in_COLOR0;
    vs_COLOR0 = color * _Color;
    highp vec2 uv = in_TEXCOORD0;
    if (sedge_ParticleUVShiftData.x > 0.5)
    {
        // The frame's cell, counted from the top left, as the CPU path writes it.
        highp float frame = floor(max(uintBitsToFloat(sedge_ParticleInstances[record + 13u]), 0.0));
        highp float row = floor(frame * sedge_ParticleUVShiftData.z + 0.0001);
        highp float column = frame - row * sedge_ParticleUVShiftData.y;
        uv = vec2((column + uv.x) * sedge_ParticleUVShiftData.z, 1.0 - (row + 1.0 - uv.y) * sedge_ParticleUVShiftData.w);
    }
    vs_TEXCOORD0 = uv * _MainTex_ST.xy + _MainTex_ST.zw;
    gl_Position = sedge_MatrixVP * vec4(world, 1.0);
}
#else
void main()
{
    vs_COLOR0 = in_COLOR0 * _Color;
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
in lowp vec4 vs_COLOR0;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 color = texture(_MainTex, vs_TEXCOORD0) * vs_COLOR0;
#ifdef ALPHA_AS_COVERAGE
    // Font atlases keep glyph coverage in alpha only.
    color = vec4(vs_COLOR0.rgb, vs_COLOR0.a * texture(_MainTex, vs_TEXCOORD0).a);
#endif
#ifdef PREMULTIPLY_ALPHA
    color.rgb *= color.a;
#endif
    SV_Target0 = color;
}
#endif
