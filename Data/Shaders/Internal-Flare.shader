shader "Hidden/Internal-Flare" source=Flare.glsl
  property _FlareTexture type=texture default=black
  subshader tags="Queue=Transparent IgnoreProjector=true RenderType=Overlay"
  pass name=FLARE cull=Off ztest=Always zwrite=Off blend="One One"
