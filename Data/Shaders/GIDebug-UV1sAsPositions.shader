shader "Hidden/GIDebug/UV1sAsPositions" source=GIDebugUVLayout.glsl
  property _Color type=color value=1,1,1,1
  property _StaticUV1 type=float value=0
  subshader tags="RenderType=Opaque"
  pass name=LAYOUT cull=Off ztest=Always zwrite=Off blend="SrcAlpha OneMinusSrcAlpha"
