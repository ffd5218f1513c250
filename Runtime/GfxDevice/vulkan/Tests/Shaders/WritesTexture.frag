#version 310 es
// A fragment stage that writes the random-write texture at slot 2: a mark at each
// fragment's own texel.
precision highp float;
layout(location = 0) in vec4 vs_COLOR0;
layout(location = 0) out vec4 SV_Target0;
layout(binding = 2, rgba8) uniform writeonly highp image2D _Marks;
void main()
{
    imageStore(_Marks, ivec2(gl_FragCoord.xy), vec4(0.0, 1.0, 1.0, 1.0));
    SV_Target0 = vs_COLOR0;
}
