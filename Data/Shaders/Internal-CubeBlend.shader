shader "Hidden/CubeBlend" source=CubeBlend.glsl
  subshader
  pass name=CUBEBLEND cull=Off ztest=Always zwrite=Off
