// The depth-normals texture's packing, shared by the pass that draws it and the
// pass that combines it from the deferred buffers: the view-space normal
// stereographically in .xy, the linear depth in two 8-bit parts in .zw.
vec2 EncodeViewNormal(vec3 n)
{
    const float kScale = 1.7777;
    vec2 e = n.xy / (n.z + 1.0);
    return e / kScale * 0.5 + 0.5;
}

vec2 EncodeDepth(float depth)
{
    if (depth >= 1.0)
        return vec2(1.0);
    vec2 e = fract(vec2(1.0, 255.0) * depth);
    e.x -= e.y * (1.0 / 255.0);
    return e;
}
