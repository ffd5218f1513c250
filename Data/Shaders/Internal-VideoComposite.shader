shader "Hidden/VideoComposite" source=VideoComposite.glsl
  property _MainTex type=texture default=white
  property _AlphaParam type=float value=1
  property _RightEyeUVOffset type=vector value=0,0,0,0
  subshader tags="Queue=Transparent"
  pass name=Default cull=Off ztest=LEqual zwrite=Off blend="SrcAlpha OneMinusSrcAlpha"
