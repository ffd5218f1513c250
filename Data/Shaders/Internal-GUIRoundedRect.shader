shader "Hidden/Internal-GUIRoundedRect" source=Internal-GUIRoundedRect.glsl
  property _MainTex type=texture default=white
  property _GUIClipTexture type=texture default=white
  property _ManualTex2SRGB type=float value=0
  subshader
  pass name=GUIROUNDEDRECT cull=Off ztest=Always zwrite=Off blend="SrcAlpha OneMinusSrcAlpha"
