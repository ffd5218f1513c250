shader "Hidden/Internal-ScreenSpaceShadows" source=ScreenSpaceShadows.glsl
  property _ShadowMapTexture type=texture default=white
  subshader tags="ShadowmapFilter=HardShadow"
  pass name=COLLECT cull=Off ztest=Always zwrite=Off keywords="|SHADOWS_SPLIT_SPHERES"
  subshader tags="ShadowmapFilter=HardShadow_FORCE_INV_PROJECTION_IN_PS"
  pass name=COLLECT cull=Off ztest=Always zwrite=Off keywords="|SHADOWS_SPLIT_SPHERES"
  subshader tags="ShadowmapFilter=PCF_SOFT"
  pass name=COLLECT cull=Off ztest=Always zwrite=Off keywords="PCF_SOFT|PCF_SOFT SHADOWS_SPLIT_SPHERES"
  subshader tags="ShadowmapFilter=PCF_SOFT_FORCE_INV_PROJECTION_IN_PS"
  pass name=COLLECT cull=Off ztest=Always zwrite=Off keywords="PCF_SOFT|PCF_SOFT SHADOWS_SPLIT_SPHERES"
