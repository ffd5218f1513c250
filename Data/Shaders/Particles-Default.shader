shader "Particles/Standard Unlit" source=Textured.glsl
  property _MainTex type=texture default=white
  property _Color type=color value=1,1,1,1
  subshader tags="Queue=Transparent IgnoreProjector=true RenderType=Transparent PreviewType=Plane"
  pass name=PARTICLES cull=Off zwrite=Off blend="SrcAlpha OneMinusSrcAlpha" instancing=procedural
