shader "Hidden/Internal-DeferredShading" source=DeferredShading.glsl
  property _LightTexture0 type=texture default=white
  property _LightTextureB0 type=texture default=white
  property _SrcBlend type=float value=1
  property _DstBlend type=float value=1
  subshader
  pass name=LIGHT zwrite=Off blend="[_SrcBlend] [_DstBlend]" keywords="DIRECTIONAL|POINT|SPOT|DIRECTIONAL_COOKIE|POINT_COOKIE|DIRECTIONAL SHADOWS_SCREEN|DIRECTIONAL SHADOWS_DEPTH|SPOT SHADOWS_DEPTH|POINT SHADOWS_CUBE"
  pass name=FINAL cull=Off ztest=Always zwrite=Off stencil="[_StencilNonBackground] 128 0 Equal Keep Keep Keep" source=DeferredFinal.glsl
