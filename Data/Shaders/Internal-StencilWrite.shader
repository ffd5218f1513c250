shader "Hidden/Internal-StencilWrite" source=Solid.glsl
  subshader
  pass name=STENCIL cull=Off ztest=Always zwrite=Off colormask=0 stencil="1 255 255 Always Replace Keep Keep"
