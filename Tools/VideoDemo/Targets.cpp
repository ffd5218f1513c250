// sedge-videotargets: three video players on the OpenGL ES device, headless.
// One draws the intro clip on its camera's far plane (fitted inside the screen,
// the camera's clear colour in the bars), one into a square render texture of
// another size than the video's (fitted, transparent around), one into a cube
// map (the frame read as a 4 x 3 cross). After a few frames the screen and the
// render texture are written as PNGs and, with -golden, compared with the
// expected pictures; each cube face is checked against its cell of the frame.
//   sedge-videotargets -shaders DIR [-golden DIR] OUTPUT_FOLDER
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Modules/Video/Public/Base/VideoClipPlayback.h"
#include "Modules/Video/Public/VideoClip.h"
#include "Modules/Video/Public/VideoManager.h"
#include "Modules/Video/Public/Base/MediaComponent.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Modules/Video/Public/VideoPlayer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/Pictures/Pictures.h"
#include "Tools/VideoDemo/IntroVideoClip.h"
#include "Tools/VideoClips/IntroClips.h"
#include "Tools/VideoClips/VideoClipWriter.h"

namespace
{
const int32_t kScreenWidth = 320;
const int32_t kScreenHeight = 240;
const int32_t kTextureSize = 96;
const int32_t kCubeSize = 16;
const int kFrames = 12;
const int kPixelTolerance = 3;
// Four 8-bit channels, unsigned normalised.
const int32_t kFormatRGBA8 = 8;

int Usage()
{
    std::fprintf(stderr, "usage: sedge-videotargets -shaders DIR [-golden DIR] OUTPUT_FOLDER\n");
    return 2;
}

VideoClip* MakeClip(HeadlessTool::Objects& objects, const std::string& path, size_t size)
{
    VideoClip* clip = objects.Make<VideoClip>();
    DescribeIntroVideoClip(*clip, path, size);
    return clip;
}

VideoPlayer& MakePlayer(HeadlessTool::Objects& objects, const char* name, bool withCamera)
{
    const char* components[] = {"Transform", "VideoPlayer", "Camera"};
    GameObject& go = CreateGameObject(name, components, withCamera ? 3 : 2);
    objects.Keep(&go);
    VideoPlayer& player = *go.QueryComponent<VideoPlayer>();
    player.m_PlayOnAwake = false;
    return player;
}

// The render texture's pixels, bottom row first, into `rgba` (4 bytes a pixel).
bool ReadTexture(GfxDevice& device, RenderTexture* texture, uint8_t* rgba)
{
    RenderTexture::SetActive(texture);
    const int32_t w = texture->GetDataWidth(), h = texture->GetDataHeight();
    ImageReference image(w, h, w * 4, kTexFormatRGBA32, rgba);
    const bool read = device.ReadbackImage(image, 0, 0, w, h, 0, 0);
    RenderTexture::SetActive(nullptr);
    return read;
}

bool WriteTexture(GfxDevice& device, RenderTexture* texture, const std::string& path)
{
    Pictures::Picture picture;
    picture.width = texture->GetDataWidth();
    picture.height = texture->GetDataHeight();
    picture.rgba.assign(size_t(picture.width) * size_t(picture.height) * 4, 0);
    const bool read = ReadTexture(device, texture, picture.rgba.data());
    // Read bottom row first; pictures are written top row first.
    std::vector<uint8_t> row(size_t(picture.width) * 4);
    for (int32_t y = 0; y < picture.height / 2; ++y)
    {
        uint8_t* a = &picture.rgba[size_t(y) * row.size()];
        uint8_t* b = &picture.rgba[size_t(picture.height - 1 - y) * row.size()];
        std::swap_ranges(a, a + row.size(), b);
    }
    std::string error;
    if (!read || !Pictures::WritePNG(picture, path, error))
    {
        ErrorString(FormatText("the render texture was not written to %s: %s", path.c_str(), error.c_str()));
        return false;
    }
    return true;
}
// The player's frame, bottom row first: on this device the frames are
// converted into a render texture; empty without one.
std::vector<ColorRGBA32> FramePixels(GfxDevice& device, VideoPlayer& player)
{
    RenderTexture* frame = dynamic_cast<RenderTexture*>(player.GetFrameTexture());
    if (frame == nullptr)
        return {};
    std::vector<ColorRGBA32> pixels(size_t(frame->GetDataWidth()) * size_t(frame->GetDataHeight()));
    ReadTexture(device, frame, reinterpret_cast<uint8_t*>(pixels.data()));
    return pixels;
}
// Each face's centre against the centre of its cell of the frame: the cells of
// the 4 x 3 cross, (column, row) counted from the frame's bottom left.
bool CheckCubeFaces(GfxDevice& device, RenderTexture* cube, VideoPlayer& player)
{
    const std::vector<ColorRGBA32> pixels = FramePixels(device, player);
    if (pixels.empty())
    {
        ErrorString("the cube map's player has no frame");
        return false;
    }
    const int32_t fw = player.GetFrameTexture()->GetDataWidth(), fh = player.GetFrameTexture()->GetDataHeight();
    const int cells[6][2] = {{2, 1}, {0, 1}, {1, 2}, {1, 0}, {1, 1}, {3, 1}};
    int worst = 0;
    for (int face = 0; face < 6; ++face)
    {
        RenderTexture::SetActive(cube, 0, face, 0, 0);
        uint8_t rgba[4] = {};
        ImageReference image(1, 1, 4, kTexFormatRGBA32, rgba);
        device.ReadbackImage(image, kCubeSize / 2, kCubeSize / 2, 1, 1, 0, 0);
        const int x = int((cells[face][0] + 0.5) / 4.0 * fw), y = int((cells[face][1] + 0.5) / 3.0 * fh);
        const ColorRGBA32& want = pixels[size_t(y) * size_t(fw) + size_t(x)];
        worst = std::max({worst, std::abs(int(rgba[0]) - int(want.r)), std::abs(int(rgba[1]) - int(want.g)),
            std::abs(int(rgba[2]) - int(want.b))});
    }
    RenderTexture::SetActive(nullptr);
    std::printf("cube map faces against their cells of the frame: largest difference %d\n", worst);
    if (worst > kPixelTolerance)
    {
        ErrorString("the cube map's faces do not hold their cells of the frame");
        return false;
    }
    return true;
}
// The render texture of the video's size: the frames are converted on the
// device straight into it, so it holds the CPU conversion of the frame shown.
bool CheckSameSize(GfxDevice& device, RenderTexture* target, VideoPlayer& player, const std::vector<uint8_t>& clip)
{
    if (player.GetFrameTexture() != target || player.GetPlayback() == nullptr)
    {
        ErrorString("the same-size player's frames do not go into its render texture");
        return false;
    }
    const int32_t w = target->GetDataWidth(), h = target->GetDataHeight();
    VP8VideoMedia media;
    std::string error;
    std::vector<ColorRGBA32> want;
    if (!media.Open(clip, error) || !media.ReadFrame(player.GetPlayback()->GetPresentedFrameIndex(), want) ||
        want.size() != size_t(w) * size_t(h))
    {
        ErrorString(FormatText("the shown frame does not decode: %s", error.c_str()));
        return false;
    }
    std::vector<uint8_t> got(want.size() * 4);
    ReadTexture(device, target, got.data());
    int worst = 0;
    // Read bottom row first; decoded top row first.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            const uint8_t* g = &got[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4];
            const ColorRGBA32& c = want[size_t(y) * size_t(w) + size_t(x)];
            worst = std::max({worst, std::abs(int(g[0]) - int(c.r)), std::abs(int(g[1]) - int(c.g)), std::abs(int(g[2]) - int(c.b))});
        }
    std::printf("render texture of the video's size against the frame shown: largest difference %d\n", worst);
    if (worst > 0)
    {
        ErrorString("the render texture of the video's size does not hold the frame");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string shaders, golden, output;
    if (!HeadlessTool::ParseShaderToolArguments(argc, argv, shaders, golden, output))
        return Usage();
    if (shaders.empty() || output.empty())
        return Usage();
    std::filesystem::create_directories(output);

    HeadlessTool::StartEngine(argc, argv, 2);
    CreateBackgroundJobQueue();
    GfxDevice* device = HeadlessTool::StartGLES(kScreenWidth, kScreenHeight);
    if (device == nullptr)
        return 1;
    bool ok = true;
    {
        HeadlessTool::Objects objects;
        for (const auto& [file, name] : {std::pair<const char*, const char*>{"Internal-VideoDecode.shader", "Hidden/VideoDecode"},
                 {"Internal-VideoComposite.shader", "Hidden/VideoComposite"}})
        {
            Shader* shader = HeadlessTool::PackShader(objects, shaders, file, name);
            ok = ok && shader != nullptr;
            if (shader != nullptr)
                GetScriptMapper().AddShader(shader, name);
        }
        const std::vector<uint8_t> bytes = MakeIntroClip(IntroClipLanguages()[0]);
        const std::string clipPath = (std::filesystem::path(output) / "intro.webm").string();
        ok = ok && !bytes.empty() && WriteBytesToFile(clipPath, bytes);
        VideoClip* clip = MakeClip(objects, clipPath, bytes.size());

        // On the camera's far plane, fitted inside a 4:3 screen.
        VideoPlayer& onCamera = MakePlayer(objects, "video on the camera", true);
        Camera& camera = *onCamera.GetGameObject().QueryComponent<Camera>();
        camera.SetClearFlags(Camera::kSolidColor);
        camera.SetBackgroundColor(ColorRGBAf(0.1f, 0.2f, 0.5f, 1.0f));
        onCamera.ResetFromContext();
        onCamera.m_PlayOnAwake = false;
        onCamera.m_AspectRatio = kVideoAspectFitInside;
        onCamera.SetClip(clip);

        // Into a square render texture: the picture fills its width, centred.
        RenderTexture* target = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(kTextureSize, kTextureSize, 0,
            kFormatRGBA8, 0, 1);
        VideoPlayer& intoTexture = MakePlayer(objects, "video in a render texture", false);
        intoTexture.ResetFromContext();
        intoTexture.m_PlayOnAwake = false;
        intoTexture.m_TargetTexture = target;
        intoTexture.SetClip(clip);

        // Into a cube map: a 16:9 frame holds the faces as a 4 x 3 cross.
        RenderTexture* cube = objects.Make<RenderTexture>();
        cube->SetWidth(kCubeSize);
        cube->SetHeight(kCubeSize);
        cube->SetDimension(kTexDimCube);
        cube->Create();
        VideoPlayer& intoCube = MakePlayer(objects, "video in a cube map", false);
        intoCube.ResetFromContext();
        intoCube.m_PlayOnAwake = false;
        intoCube.m_TargetTexture = cube;
        intoCube.SetClip(clip);

        // A render texture of the video's own size takes the frames as they are.
        const VideoClipFormat format = IntroClipFormat();
        RenderTexture* sameSize = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(format.width,
            format.height, 0, kFormatRGBA8, 0, 1);
        VideoPlayer& direct = MakePlayer(objects, "video in a render texture of its size", false);
        direct.ResetFromContext();
        direct.m_PlayOnAwake = false;
        direct.m_TargetTexture = sameSize;
        direct.SetClip(clip);

        onCamera.Play();
        intoTexture.Play();
        intoCube.Play();
        direct.Play();
        std::printf("render modes: camera %d, texture %d\n", onCamera.m_RenderMode, intoTexture.m_RenderMode);
        const std::string screen = (std::filesystem::path(output) / "videotargets-camera.png").string();
        const std::string texture = (std::filesystem::path(output) / "videotargets-texture.png").string();
        // The render texture is read in the frame its picture was drawn.
        for (int frame = 0; ok && frame < kFrames; ++frame)
        {
            device->BeginFrame();
            GetVideoManager()->UpdateVideo(1.0 / 30.0);
            if (frame + 1 == kFrames)
            {
                ok = WriteTexture(*device, target, texture) && ok;
                ok = CheckCubeFaces(*device, cube, intoCube) && ok;
                ok = CheckSameSize(*device, sameSize, direct, bytes) && ok;
            }
            HeadlessTool::DrawCanvasesAndCameras();
            if (frame + 1 < kFrames)
                device->EndFrame();
        }
        ok = ok && HeadlessTool::PresentTo(*device, screen);
        std::printf("frames shown: camera %lld, texture %lld\n",
            static_cast<long long>(onCamera.GetPlayback() ? onCamera.GetPlayback()->GetPresentedFrameIndex() : -1),
            static_cast<long long>(intoTexture.GetPlayback() ? intoTexture.GetPlayback()->GetPresentedFrameIndex() : -1));
        if (ok && !golden.empty())
        {
            ok = HeadlessTool::CompareWithGolden(screen, golden + "/videotargets-camera.png", kPixelTolerance) && ok;
            ok = HeadlessTool::CompareWithGolden(texture, golden + "/videotargets-texture.png", kPixelTolerance) && ok;
        }
        onCamera.Stop();
        intoTexture.Stop();
        intoCube.Stop();
        direct.Stop();
        GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(sameSize);
        GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(target);
        objects.Destroy();
        std::filesystem::remove(clipPath);
    }
    // The playbacks' deletions hand them over on the background queue: they finish before it goes.
    DestroyPlaybackManager();
    DestroyBackgroundJobQueue();
    ok = HeadlessTool::StopEngine() && ok;
    std::printf(ok ? "videotargets passed\n" : "videotargets failed\n");
    return ok ? 0 : 1;
}
