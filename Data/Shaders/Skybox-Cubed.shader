shader "Skybox/Cubemap" source=SkyboxCubed.glsl
  property _Tint type=color value=0.5,0.5,0.5,0.5
  property _Exposure type=range value=1
  property _Tex type=texture default=grey
  subshader tags="Queue=Background RenderType=Background"
  pass name=CUBEMAP cull=Off zwrite=Off
