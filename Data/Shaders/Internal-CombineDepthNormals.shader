shader "Hidden/Internal-CombineDepthNormals" source=CombineDepthNormals.glsl
  subshader
  pass name=COMBINE cull=Off ztest=Always zwrite=Off
