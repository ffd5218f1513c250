shader "Hidden/Internal-DeferredReflections" source=DeferredReflections.glsl
  property _SrcBlend type=float value=1
  property _DstBlend type=float value=0
  subshader
  pass name=REFLECTIONS zwrite=Off blend="[_SrcBlend] [_DstBlend]"
  pass name=ADD cull=Off ztest=Always zwrite=Off blend="[_SrcBlend] [_DstBlend]" source=DeferredReflectionsAdd.glsl
