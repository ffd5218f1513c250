shader "Hidden/Internal-Halo" source=Halo.glsl
  property _HaloFalloff type=texture default=white
  subshader tags="Queue=Transparent IgnoreProjector=true RenderType=Transparent"
  pass name=HALO cull=Off zwrite=Off blend="One One"
