shader "RichText/Bitmap" source=RichText-Bitmap.glsl
  property _MainTex type=texture default=white
  property _FaceTex type=texture default=white
  property _FaceColor type=color value=1,1,1,1
  property _Padding type=float value=0
  property _ClipRect type=vector value=-32767,-32767,32767,32767
  property _MaskSoftnessX type=float value=0
  property _MaskSoftnessY type=float value=0
  property _StencilComp type=float value=8
  property _Stencil type=float value=0
  property _StencilOp type=float value=0
  property _StencilWriteMask type=float value=255
  property _StencilReadMask type=float value=255
  property _CullMode type=float value=0
  property _ZTestMode type=float value=4
  property _ColorMask type=float value=15
  subshader tags="Queue=Transparent IgnoreProjector=true RenderType=Transparent"
  pass name=TEXT cull=[_CullMode] zwrite=Off ztest=[_ZTestMode] blend="SrcAlpha OneMinusSrcAlpha" colormask=[_ColorMask] stencil="[_Stencil] [_StencilReadMask] [_StencilWriteMask] [_StencilComp] [_StencilOp] Keep Keep" keywords="|SEDGE_TEXT_MASK_SOFT|SEDGE_TEXT_MASK_HARD"
