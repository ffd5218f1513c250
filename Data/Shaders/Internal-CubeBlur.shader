shader "Hidden/CubeBlur" source=CubeBlur.glsl
  subshader
  pass name=CUBEBLUR cull=Off ztest=Always zwrite=Off
