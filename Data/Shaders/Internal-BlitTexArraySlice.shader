shader "Hidden/VR/BlitTexArraySlice" source=BlitTexArraySlice.glsl
  property _ArraySliceIndex type=float value=0
  subshader
  pass name=BLIT cull=Off ztest=Always zwrite=Off
