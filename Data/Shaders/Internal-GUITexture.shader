shader "Hidden/Internal-GUITexture" source=GUITexture.glsl
  property _MainTex type=texture default=white
  property _ManualTex2SRGB type=float value=0
  subshader
  pass name=GUITEXTURE cull=Off ztest=Always zwrite=Off blend="SrcAlpha OneMinusSrcAlpha"
