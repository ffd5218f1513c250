shader "Hidden/GIDebug/TextureUV" source=GIDebugTextureUV.glsl
  property _MainTex type=texture default=black
  property _StaticUV1 type=float value=0
  property _Decode_HDR type=vector value=-1,1,0,0
  property _ConvertToLinearSpace type=float value=0
  property _Exposure type=float value=0
  subshader tags="RenderType=Opaque"
  pass name=TEXTURE cull=Off ztest=Always zwrite=Off
