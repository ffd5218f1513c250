// The recording device runs the conformance suite of the abstract device.
#include "Runtime/GfxDevice/Tests/GfxDeviceConformance.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"

SEDGE_GFX_DEVICE_CONFORMANCE(Recording, kGfxRendererOpenGLES3x, gfxtest::MakeRecordingDevice);
