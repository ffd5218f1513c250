shader "Hidden/CubeCopy" source=CubeCopy.glsl
  subshader
  pass name=CUBECOPY cull=Off ztest=Always zwrite=Off
