shader "Hidden/Internal-GUITextureBlit" source=Internal-GUITextureBlit.glsl
  property _MainTex type=texture default=white
  property _ManualTex2SRGB type=float value=0
  subshader
  pass name=GUIBLIT cull=Off ztest=Always zwrite=Off blend="SrcAlpha OneMinusSrcAlpha"
