shader "Standard" source=Standard.glsl fallback="Hidden/InternalErrorShader"
  property _Color type=color value=1,1,1,1
  property _MainTex type=texture default=white
  property _SpecColor type=color value=0,0,0,0
  property _EmissionColor type=color value=0,0,0,0
  subshader lod=300 tags="RenderType=Opaque"
  pass name=FORWARD tags="LightMode=ForwardBase" keywords="|FOG_LINEAR|SHADOWS_SCREEN|FOG_LINEAR SHADOWS_SCREEN|SHADOWS_DEPTH|FOG_LINEAR SHADOWS_DEPTH|DYNAMICLIGHTMAP_ON|DYNAMICLIGHTMAP_ON FOG_LINEAR|DYNAMICLIGHTMAP_ON SHADOWS_SCREEN|DYNAMICLIGHTMAP_ON SHADOWS_DEPTH"
  pass name=FORWARD_DELTA tags="LightMode=ForwardAdd" blend="One One" zwrite=Off source=StandardForwardAdd.glsl keywords="POINT|SPOT|DIRECTIONAL|POINT_COOKIE|DIRECTIONAL_COOKIE|POINT SHADOWS_CUBE|SPOT SHADOWS_DEPTH|FOG_LINEAR POINT|FOG_LINEAR SPOT|FOG_LINEAR DIRECTIONAL|FOG_LINEAR POINT_COOKIE|FOG_LINEAR DIRECTIONAL_COOKIE|FOG_LINEAR POINT SHADOWS_CUBE|FOG_LINEAR SPOT SHADOWS_DEPTH"
  pass name=SHADOWCASTER tags="LightMode=ShadowCaster" keywords="SHADOWS_DEPTH" source=StandardShadowCaster.glsl
  pass name=DEFERRED tags="LightMode=Deferred" source=StandardDeferred.glsl
  pass name=PREPASS tags="LightMode=PrePassBase" source=StandardPrePass.glsl
  pass name=PREPASSFINAL tags="LightMode=PrePassFinal" source=StandardPrePassFinal.glsl
  pass name=META tags="LightMode=Meta" cull=Off source=StandardMeta.glsl
