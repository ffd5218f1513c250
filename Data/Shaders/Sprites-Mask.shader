shader "Sprites/Mask" source=Sprites-Mask.glsl
  property _MainTex type=texture default=white
  property _Cutoff type=range value=0.2
  subshader tags="Queue=Transparent IgnoreProjector=true RenderType=Transparent"
  pass name=MASK cull=Off zwrite=Off colormask=0 blend="One Zero"
