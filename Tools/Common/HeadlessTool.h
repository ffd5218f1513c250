#pragma once
// Start-up and exit shared by the headless tools that draw on the OpenGL ES
// device (Mesa through EGL) and check their images against golden PNGs.
#include <cstdint>
#include <string>
#include <vector>

#include <png.h>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Math/Color.h"

class Shader;
class Texture2D;

class GfxDevice;

namespace HeadlessTool
{
// The engine up to graphics: arguments, allocators, initializers, the file
// system, the engine with and without graphics, and a job queue when workers
// is above 0. Error- and warning-level messages are counted from here on; with
// `echoProblems` each is printed as "problem: <text>" too.
void StartEngine(int argc, char** argv, int workers, bool echoProblems = false);

// Makes the OpenGL ES device for a headless display of the given size and
// installs it (see UseDevice). Null after a line on stderr when it cannot. With
// `finalizeCaps` the device's capabilities are settled as the player's start-up
// does it (what the device can do decides the formats and paths the engine uses).
GfxDevice* StartGLES(int width, int height, ShellRenderingAPI api = kShellRenderingAPIGLES3, bool finalizeCaps = false);

// Makes the recording device, with the OpenGL ES programs of the packed shaders
// and the recording device's capabilities, and installs it (see UseDevice).
GfxDevice* StartRecording(int width, int height);

// Installs a device made elsewhere (the recording device): main device, screen,
// texture device, render texture map and render buffers.
void UseDevice(GfxDevice* device, int width, int height);

// The exit: the engine's cached materials and every object, the device, the
// screen, the job queue, the file system and the runtime cleanups. False, after
// a line giving their count, when error- or warning-level messages were logged.
bool StopEngine();

int ProblemMessageCount();

// The canvases and cameras of one frame, in the player's order: canvases laid
// out, cameras with their camera canvases, then the overlay canvases.
void DrawCanvasesAndCameras();

// Presents the frame into the PNG at `path`; false, with an error, when no
// image was written.
bool PresentTo(GfxDevice& device, const std::string& path);

// Objects a tool makes or takes over, destroyed newest first.
struct Objects
{
    std::vector<int32_t> ids;
    template<class T>
    T* Make()
    {
        T* object = Object::Produce<T>();
        object->Reset();
        ids.push_back(object->GetInstanceID());
        return object;
    }
    void Keep(Object* o) { ids.push_back(o->GetInstanceID()); }
    void Destroy();
};

// Packs a shader description from `folder` and loads the packed form as the
// player would, under `name`. Null after an error when it cannot be packed.
Shader* PackShader(Objects& objects, const std::string& folder, const char* file, const char* name);

// A square texture of one colour with a frame of another (frame 0: none),
// nearest-filtered and clamped, uploaded to the main device.
Texture2D* SolidTexture(Objects& objects, int size, ColorRGBA32 color, int frame = 0, ColorRGBA32 frameColor = {});

// The drawing tools' command line: -shaders <folder> [-golden <folder>] [<output>].
// False on anything else or a second output.
bool ParseShaderToolArguments(int argc, char** argv, std::string& shaders, std::string& golden, std::string& output);

// A whole decimal number in [low, high].
bool ParseCount(const char* text, int low, int high, int& out);

bool ReadPNG(const char* path, png_image& image, std::vector<uint8_t>& pixels);

// Whether the two images have the same size and every channel within the
// tolerance; a difference is logged as an error.
bool CompareWithGolden(const std::string& output, const std::string& golden, int tolerance);
} // namespace HeadlessTool
