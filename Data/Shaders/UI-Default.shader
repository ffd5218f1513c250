shader "UI/Default" source=Textured.glsl
  property _MainTex type=texture default=white
  property _Color type=color value=1,1,1,1
  property _StencilComp type=float value=8
  property _Stencil type=float value=0
  property _ZTestMode type=float value=4
  subshader tags="Queue=Transparent IgnoreProjector=true RenderType=Transparent"
  pass name=UI cull=Off zwrite=Off ztest=[_ZTestMode] blend="SrcAlpha OneMinusSrcAlpha" stencil="[_Stencil] 255 255 [_StencilComp] Keep Keep Keep"
