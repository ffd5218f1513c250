shader "Hidden/Internal-GUITextureClip" source=Internal-GUITextureClip.glsl
  property _MainTex type=texture default=white
  property _GUIClipTexture type=texture default=white
  property _ManualTex2SRGB type=float value=0
  subshader
  pass name=GUICLIP cull=Off ztest=Always zwrite=Off blend="SrcAlpha OneMinusSrcAlpha"
