shader "Hidden/BlitCopy" source=Textured.glsl
  property _MainTex type=texture default=white
  property _Color type=color value=1,1,1,1
  subshader
  pass name=BLIT cull=Off ztest=Always zwrite=Off
