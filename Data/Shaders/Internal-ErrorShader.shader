shader "Hidden/InternalErrorShader" source=ErrorShader.glsl
  subshader tags="RenderType=Opaque"
  pass name=ERROR cull=Off
