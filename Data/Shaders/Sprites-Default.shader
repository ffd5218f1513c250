shader "Sprites/Default" source=Sprites-Default.glsl
  property _MainTex type=texture default=white
  property _Color type=color value=1,1,1,1
  subshader tags="Queue=Transparent IgnoreProjector=true RenderType=Transparent"
  pass name=SPRITE cull=Off zwrite=Off blend="One OneMinusSrcAlpha" keywords="|ETC1_EXTERNAL_ALPHA"
