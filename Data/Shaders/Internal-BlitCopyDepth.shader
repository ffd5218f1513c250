shader "Hidden/BlitCopyDepth" source=BlitCopyDepth.glsl
  property _MainTex type=texture default=white
  subshader
  pass name=BLIT cull=Off ztest=Always zwrite=On
