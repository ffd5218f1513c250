shader "Unlit/Color" source=UnlitColor.glsl
  property _Color type=color value=1,1,1,1
  subshader tags="RenderType=Opaque"
  pass name=COLOR
