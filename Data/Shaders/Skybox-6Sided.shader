shader "Skybox/6 Sided" source=Skybox6Sided.glsl
  property _Tint type=color value=0.5,0.5,0.5,0.5
  property _Exposure type=range value=1
  property _FrontTex type=texture default=grey
  property _BackTex type=texture default=grey
  property _LeftTex type=texture default=grey
  property _RightTex type=texture default=grey
  property _UpTex type=texture default=grey
  property _DownTex type=texture default=grey
  subshader tags="Queue=Background RenderType=Background"
  pass name=FRONT cull=Off zwrite=Off
  pass name=BACK cull=Off zwrite=Off
  pass name=LEFT cull=Off zwrite=Off
  pass name=RIGHT cull=Off zwrite=Off
  pass name=UP cull=Off zwrite=Off
  pass name=DOWN cull=Off zwrite=Off
