shader "Hidden/VideoDecode" source=VideoDecode.glsl
  property _MainTex type=texture default=white
  property _SecondTex type=texture default=white
  property _ThirdTex type=texture default=white
  subshader
  pass name=YCbCr_TO_RGB1 cull=Off ztest=Always zwrite=Off keywords="|ADJUST_TO_LINEARSPACE" source=VideoDecode-YCbCr.glsl
  pass name=YCbCrA_TO_RGBAFull cull=Off ztest=Always zwrite=Off keywords="|ADJUST_TO_LINEARSPACE" source=VideoDecode-YCbCrAFull.glsl
  pass name=YCbCrA_TO_RGBA cull=Off ztest=Always zwrite=Off keywords="|ADJUST_TO_LINEARSPACE" source=VideoDecode-YCbCrA.glsl
  pass name=Flip_RGBA_To_RGBA cull=Off ztest=Always zwrite=Off keywords="|ADJUST_TO_LINEARSPACE" source=VideoDecode-FlipRGBA.glsl
  pass name=Flip_RGBASplit_To_RGBA cull=Off ztest=Always zwrite=Off keywords="|ADJUST_TO_LINEARSPACE" source=VideoDecode-FlipRGBASplit.glsl
  pass name=Flip_SemiPlanarYCbCr_To_RGB1 cull=Off ztest=Always zwrite=Off keywords="|ADJUST_TO_LINEARSPACE" source=VideoDecode-FlipSemiPlanar.glsl
  pass name=Flip_SemiPlanarYCbCrA_To_RGBA cull=Off ztest=Always zwrite=Off keywords="|ADJUST_TO_LINEARSPACE" source=VideoDecode-FlipSemiPlanarA.glsl
