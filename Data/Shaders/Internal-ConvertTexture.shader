shader "Hidden/ConvertTexture" source=ConvertTexture.glsl
  property _faceIndex type=float value=0
  subshader
  pass name=CONVERT cull=Off ztest=Always zwrite=Off
