shader "GUI/Text Shader" source=Textured.glsl
  property _MainTex type=texture default=white
  property _Color type=color value=1,1,1,1
  subshader tags="Queue=Transparent IgnoreProjector=true RenderType=Transparent"
  pass name=TEXT cull=Off zwrite=Off ztest=Always blend="SrcAlpha OneMinusSrcAlpha" keywords="ALPHA_AS_COVERAGE"
