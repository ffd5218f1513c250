shader "Hidden/Internal-ScreenSpaceShadows" source=ScreenSpaceShadows.glsl
  property _ShadowMapTexture type=texture default=white
  subshader tags="ShadowmapFilter=HardShadow"
  pass name=COLLECT cull=Off ztest=Always zwrite=Off
  subshader tags="ShadowmapFilter=HardShadow_FORCE_INV_PROJECTION_IN_PS"
  pass name=COLLECT cull=Off ztest=Always zwrite=Off
  subshader tags="ShadowmapFilter=PCF_SOFT"
  pass name=COLLECT cull=Off ztest=Always zwrite=Off keywords="PCF_SOFT"
  subshader tags="ShadowmapFilter=PCF_SOFT_FORCE_INV_PROJECTION_IN_PS"
  pass name=COLLECT cull=Off ztest=Always zwrite=Off keywords="PCF_SOFT"
