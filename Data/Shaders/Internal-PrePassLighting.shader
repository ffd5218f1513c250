shader "Hidden/Internal-PrePassLighting" source=DeferredShading.glsl
  property _LightTexture0 type=texture default=white
  property _LightTextureB0 type=texture default=white
  subshader
  pass name=LIGHT zwrite=Off blend="DstColor Zero" keywords="DIRECTIONAL|POINT|SPOT|DIRECTIONAL_COOKIE|POINT_COOKIE"
  pass name=LIGHTHDR zwrite=Off blend="One One" keywords="HDR_LIGHT_BUFFER DIRECTIONAL|HDR_LIGHT_BUFFER POINT|HDR_LIGHT_BUFFER SPOT|HDR_LIGHT_BUFFER DIRECTIONAL_COOKIE|HDR_LIGHT_BUFFER POINT_COOKIE"
