// The render probe: a scene holding a camera, a directional light and a sprite's
// picture, and this component, which builds at run time a lit cube and the
// sprite, points the camera at a 256 x 256 render texture that the player loop
// draws through the forward loop, reads the pixels back the next frame, writes
// them as a PNG and prints what a person (or a test) checks: the
// centre pixel, rays through screen points, the cube's screen point, and the
// refusals of bad requests. The PNG goes to "-renderprobe-png FILE" (default
// "RenderProbe.png" in the working folder), the one thing the script API does
// not expose; then the player quits. By hand:
//   sedge-databuilder Data/Player/RenderProbe /tmp/probe/Data
//   sedge-player -headless -datafolder /tmp/probe/Data -renderprobe-png /tmp/probe/RenderProbe.png
#include "Data/Player/Scripts/RenderProbe.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Platform/ScriptRuntime/System/IO/Stream.h"
#include "Runtime/Utilities/Argv.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Display.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Light.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/Mesh.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/ImageConversionModule/ImageConversion.h"

namespace SceneRun
{
namespace
{
using namespace SedgeEngine;

constexpr int32_t kSize = 256;

[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Debug::Log(sr::Str((std::string("RenderProbe: ") + text).c_str()));
}

template<class T>
T* Add(GameObject* go)
{
    return static_cast<T*>(go->AddComponent(Resources::TypeOf<T>()));
}

// A refusal raised as an exception: its class and message.
void PrintRefusal(const char* what, System::Exception* exception)
{
    const std::string name = exception->GetClass()->FullName();
    Print("refused %s: %s: %s", what, name.c_str(), sr::ToUtf8(exception->get_Message()).c_str());
}

template<class F>
void Refusal(const char* what, F attempt)
{
    try
    {
        attempt();
        Print("%s: refused in the log above", what);
    }
    catch (const sr::ScriptException& raised)
    {
        PrintRefusal(what, raised.Object());
    }
}

// A unit cube around the origin: four vertices and a normal per face.
Mesh* MakeCube()
{
    static const float kFaces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    auto* vertices = sr::Array<Vector3>::New(24);
    auto* normals = sr::Array<Vector3>::New(24);
    auto* triangles = sr::Array<int32_t>::New(36);
    for (int32_t face = 0; face < 6; ++face)
    {
        const Vector3 n{kFaces[face][0], kFaces[face][1], kFaces[face][2]};
        // Two axes across the face, u x v = n, so the corners run counter-clockwise seen from outside.
        const Vector3 u = n.x != 0.0f ? Vector3{0, n.x, 0} : n.y != 0.0f ? Vector3{0, 0, n.y} : Vector3{n.z, 0, 0};
        const Vector3 v{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int32_t c = 0; c < 4; ++c)
        {
            const float a = corners[c][0] * 0.5f, b = corners[c][1] * 0.5f;
            (*vertices)[face * 4 + c] = Vector3{n.x * 0.5f + u.x * a + v.x * b, n.y * 0.5f + u.y * a + v.y * b,
                n.z * 0.5f + u.z * a + v.z * b};
            (*normals)[face * 4 + c] = n;
        }
        // The engine's front faces wind clockwise on screen.
        const int32_t order[6] = {0, 2, 1, 0, 3, 2};
        for (int32_t i = 0; i < 6; ++i)
            (*triangles)[face * 6 + i] = face * 4 + order[i];
    }
    Mesh* mesh = sr::New<Mesh>(ScriptConstruct{});
    mesh->set_name(sr::Str("ProbeCube"));
    mesh->set_vertices(vertices);
    mesh->set_normals(normals);
    mesh->set_triangles(triangles);
    mesh->RecalculateBounds();
    return mesh;
}

void PrintRay(const char* label, Camera* camera, float x, float y)
{
    const Ray ray = camera->ScreenPointToRay(Vector3{x, y, 0});
    Print("ScreenPointToRay %s origin (%.3f, %.3f, %.3f) direction (%.3f, %.3f, %.3f)", label, double(ray.m_Origin.x),
        double(ray.m_Origin.y), double(ray.m_Origin.z), double(ray.m_Direction.x), double(ray.m_Direction.y),
        double(ray.m_Direction.z));
}
}

struct RenderProbe : MonoBehaviour
{
    Camera* camera;
    Light* light;
    GameObject* cube;
    Sprite* sprite;
    RenderTexture* target;
    int32_t frames;

    void Start()
    {
        // The camera, the light and the sprite are the scene's (their clear, path,
        // type, colour and picture are what the scene gave them).
        camera = static_cast<Camera*>(GameObject::Find(sr::Str("ProbeCamera"))->GetComponent(Resources::TypeOf<Camera>()));
        light = static_cast<Light*>(GameObject::Find(sr::Str("ProbeSun"))->GetComponent(Resources::TypeOf<Light>()));
        light->get_transform()->set_rotation(Quaternion::Euler(30, -50, 0));

        cube = sr::New<GameObject>(sr::Str("ProbeCube"));
        cube->get_transform()->set_rotation(Quaternion::Euler(25, 35, 0));
        Add<MeshFilter>(cube)->set_sharedMesh(MakeCube());
        Shader* standard = Shader::Find(sr::Str("Standard"));
        Print("Shader.Find(\"Standard\") %s", Object::op_Implicit(standard) ? "found" : "missing");
        Material* material = sr::New<Material>(standard);
        material->set_color(Color{0.9f, 0.45f, 0.2f, 1});
        Add<MeshRenderer>(cube)->set_sharedMaterial(material);

        // The scene's green 16 x 16 picture shown as a one-unit sprite in the upper left.
        auto* spriteRenderer =
            static_cast<SpriteRenderer*>(GameObject::Find(sr::Str("ProbeSprite"))->GetComponent(Resources::TypeOf<SpriteRenderer>()));
        sprite = spriteRenderer->get_sprite();
        // The data carries no default sprite material: the sprite shader's own.
        spriteRenderer->set_sharedMaterial(sr::New<Material>(Shader::Find(sr::Str("Sprites/Default"))));
        Print("sprite %.0f x %.0f pixels at %.0f per unit", double(sprite->get_rect().m_Width),
            double(sprite->get_rect().m_Height), double(sprite->get_pixelsPerUnit()));

        target = RenderTexture::FromRenderTextureFormat(kSize, kSize, 24);
        camera->set_targetTexture(target);
    }

    void Update()
    {
        // The loop drew the camera into its target at the end of the first frame.
        if (++frames != 2)
            return;
        RenderTexture::set_active(target);
        Texture2D* pixels = sr::New<Texture2D>(kSize, kSize, 4, false);
        pixels->ReadPixels(Rect{0, 0, float(kSize), float(kSize)}, 0, 0, false);
        pixels->Apply();
        RenderTexture::set_active(nullptr);
        const Color32 centre = (*pixels->GetPixels32())[kSize / 2 * kSize + kSize / 2];
        const Color32 corner = (*pixels->GetPixels32())[0];
        Print("centre pixel (%d, %d, %d, %d)", centre.r, centre.g, centre.b, centre.a);
        Print("corner pixel (%d, %d, %d, %d)", corner.r, corner.g, corner.b, corner.a);
        WritePNG(pixels);

        PrintRay("(0, 0)", camera, 0, 0);
        PrintRay("centre", camera, kSize / 2, kSize / 2);
        PrintRay("(255, 255)", camera, 255, 255);
        const Vector3 screen = camera->WorldToScreenPoint(cube->get_transform()->get_position());
        Print("WorldToScreenPoint of the cube's centre (%.2f, %.2f, %.2f)", double(screen.x), double(screen.y),
            double(screen.z));

        // Headless, the screen and the main display are the device's framebuffer, never 0 x 0.
        Display* display = Display::get_main();
        Print("screen %d x %d, main display rendering %d x %d, system %d x %d", int(Screen::get_width()),
            int(Screen::get_height()), int(display->get_renderingWidth()), int(display->get_renderingHeight()),
            int(display->get_systemWidth()), int(display->get_systemHeight()));

        PrintRefusals(pixels);
        Print("done");
        Application::Quit(0);
    }

    void WritePNG(Texture2D* pixels)
    {
        const core::string given = GetFirstValueForArgument("renderprobe-png");
        const std::string path = given.empty() ? std::string("RenderProbe.png") : std::string(given.c_str());
        sr::Array<uint8_t>* png = ImageConversion::EncodeToPNG(pixels);
        try
        {
            System::IO::File::WriteAllBytes(sr::Str(path.c_str()), png);
            Print("wrote %d PNG bytes to %s", int(png->get_Length()), path.c_str());
        }
        catch (const sr::ScriptException& raised)
        {
            PrintRefusal("the PNG file", raised.Object());
        }
    }

    void PrintRefusals(Texture2D* pixels)
    {
        Refusal("Texture2D 16385 x 1", [] { sr::New<Texture2D>(16385, 1); });
        Refusal("SetIndices with 4 triangle indices", [] {
            Mesh* mesh = MakeCube();
            auto* four = sr::Array<int32_t>::New(4);
            for (int32_t i = 0; i < 4; ++i)
                (*four)[i] = i;
            mesh->SetIndices(four, 0, 0);
            Print("the cube keeps %d triangle indices", int(mesh->GetTriangles(0)->get_Length()));
        });
        Refusal("GetPixels32(-1)", [pixels] { pixels->GetPixels32(-1); });
        Refusal("a Material from a null shader", [] { sr::New<Material>(static_cast<Shader*>(nullptr)); });
        Refusal("a descriptor with 3 MSAA samples", [] {
            RenderTextureDescriptor desc = RenderTextureDescriptor::Make(64, 64, 8, 24);
            desc._msaaSamples_k__BackingField = 3;
            sr::New<RenderTexture>(desc);
        });
        Refusal("GetAllCameras with a short array",
            [] { Camera::GetAllCameras(sr::Array<Camera*>::New(Camera::get_allCamerasCount() - 1)); });
        camera->set_fieldOfView(200);
        Print("fieldOfView 200 reads back as %g", double(camera->get_fieldOfView()));
        light->set_shadowStrength(1.5f);
        Print("shadowStrength 1.5 reads back as %g", double(light->get_shadowStrength()));
    }
};

void RegisterRenderProbeScript(sr::Image* image)
{
    sr::DefineClass<RenderProbe, MonoBehaviour>(image, "SceneRun", "RenderProbe")
        .Method<&RenderProbe::Start>("Start")
        .Method<&RenderProbe::Update>("Update");
}
}
