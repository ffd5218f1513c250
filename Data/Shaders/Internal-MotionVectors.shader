shader "Hidden/Internal-MotionVectors" source=MotionVectorsObject.glsl
  subshader
  pass name=MOTIONVECTORS tags="LightMode=MotionVectors" zwrite=Off ztest=LEqual
  pass name=CAMERA cull=Off ztest=Always zwrite=Off source=MotionVectorsCamera.glsl
  pass name=CAMERAOWNDEPTH cull=Off ztest=Always zwrite=Off source=MotionVectorsCamera.glsl
