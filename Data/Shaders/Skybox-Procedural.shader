shader "Skybox/Procedural" source=SkyboxProcedural.glsl
  property _SkyTint type=color value=0.5,0.5,0.5,1
  property _GroundColor type=color value=0.369,0.349,0.341,1
  property _Exposure type=range value=1.3
  property _SunSize type=range value=0.04
  subshader tags="Queue=Background RenderType=Background"
  pass name=SKY cull=Off zwrite=Off
