shader "Hidden/InternalErrorShader" source=Solid.glsl
  subshader tags="RenderType=Opaque"
  pass name=ERROR cull=Off
