shader "Hidden/Internal-ODSWorldTexture" source=ODSWorldTexture.glsl
  subshader tags="RenderType=Opaque"
  pass name=ODSWORLD
  subshader tags="RenderType=TransparentCutout"
  pass name=ODSWORLD
