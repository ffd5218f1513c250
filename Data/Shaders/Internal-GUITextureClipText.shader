shader "Hidden/Internal-GUITextureClipText" source=Internal-GUITextureClipText.glsl
  property _MainTex type=texture default=white
  property _GUIClipTexture type=texture default=white
  property _Color type=color value=1,1,1,1
  subshader
  pass name=GUITEXT cull=Off ztest=Always zwrite=Off blend="SrcAlpha OneMinusSrcAlpha"
