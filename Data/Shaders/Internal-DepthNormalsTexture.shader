shader "Hidden/Internal-DepthNormalsTexture" source=DepthNormalsTexture.glsl
  subshader tags="RenderType=Opaque"
  pass name=DEPTHNORMALS
