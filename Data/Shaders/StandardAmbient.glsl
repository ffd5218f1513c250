// The lit material's ambient term: the object's spherical harmonics (the scene's
// ambient probe, its light probes and the lights folded into them) evaluated
// for a world-space normal. Shared by the forward base, G-buffer and pre-pass
// final passes so every path lights an object alike.
uniform mediump vec4 sedge_SHAr;
uniform mediump vec4 sedge_SHAg;
uniform mediump vec4 sedge_SHAb;
uniform mediump vec4 sedge_SHBr;
uniform mediump vec4 sedge_SHBg;
uniform mediump vec4 sedge_SHBb;
uniform mediump vec4 sedge_SHC;

mediump vec3 AmbientSH(mediump vec3 normal)
{
    mediump vec4 n = vec4(normal, 1.0);
    mediump vec3 color = vec3(dot(sedge_SHAr, n), dot(sedge_SHAg, n), dot(sedge_SHAb, n));
    mediump vec4 b = n.xyzz * n.yzzx;
    color += vec3(dot(sedge_SHBr, b), dot(sedge_SHBg, b), dot(sedge_SHBb, b));
    color += sedge_SHC.rgb * (n.x * n.x - n.y * n.y);
    return max(color, vec3(0.0));
}
