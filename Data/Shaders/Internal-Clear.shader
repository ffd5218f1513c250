shader "Hidden/InternalClear" source=Clear.glsl
  subshader
  pass name=COLOR_DEPTH cull=Off ztest=Always zwrite=On
  pass name=COLOR cull=Off ztest=Always zwrite=Off
  pass name=DEPTH cull=Off ztest=Always zwrite=On colormask=0
