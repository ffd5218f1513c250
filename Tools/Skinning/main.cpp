// sedge-skinning: the synthetic humanoid skinned and posed by an animation on
// the OpenGL ES device, headless. Its Animator keeps no transform hierarchy
// (the bones never move); a clip of muscle curves raises the left arm, lowers
// the right one, swings a leg and turns the head. The body is a skinned mesh
// of one coloured box per bone drawn by its skinned mesh renderer, whose skin
// matrices come from the animator's evaluated skeleton pose; the frame is
// written as a PNG.
//   sedge-skinning -shaders <folder> [-golden expected.png] [output.png]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Modules/Animation/AnimationModuleRegistration.h"
#include "Modules/Animation/Animator.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/Avatar.h"
#include "Modules/Animation/HumanTrait.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/CRC32.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/DataBuilder/SyntheticHumanoidDescription.h"

namespace
{
using synthetic_humanoid::kBones;
using synthetic_humanoid::kBoneCount;

const int kSize = 256;
const int kPixelTolerance = 3;

// The walk follows parent numbers up from the bone and puts each name in front, stopping before
// bone 0, so the root's own name is left out and PathOf(0) is empty. A bone directly below the
// root gives just its bare name. Body::Build hashes these strings, so a change of format here
// changes each bone hash in the mesh.
std::string PathOf(uint32_t bone)
{
    std::string path;
    for (int32_t b = int32_t(bone); b > 0; b = kBones[b].parent)
        path = path.empty() ? std::string(kBones[b].name) : std::string(kBones[b].name) + "/" + path;
    return path;
}

// These coordinates are in the root's space, as the box ends and bind poses need; the transforms
// use LocalPosition instead, relative to the parent.
Vector3f RestPosition(uint32_t bone) { return Vector3f(kBones[bone].x, kBones[bone].y, kBones[bone].z); }

// Two equal keys a second apart make a flat line, so sampling at 0.033 s or at 0.1 s gives the
// same value and the pose does not depend on timing.
AnimationCurve Constant(float value)
{
    KeyframeTpl<float> keys[] = {KeyframeTpl<float>(0.0f, value), KeyframeTpl<float>(1.0f, value)};
    AnimationCurve curve;
    curve.Assign(keys, keys + 2);
    curve.SetLinearSlopes();
    return curve;
}

// One box per bone below the hips, from its parent's joint to its own, bound
// wholly to the parent bone (the hips get a block of their own); the bind
// poses are the inverses of the bones' rest matrices in the root's space.
struct Body
{
    std::vector<Vector3f> positions;
    std::vector<ColorRGBA32> colors;
    std::vector<BoneWeights4> weights;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> boneHashes;
    std::vector<Matrix4x4f> bindPoses;

    // Appends 8 vertices and 36 indices for a square bar running from one point to the other.
    // `half` is half the side, so 0.035 gives a bar 0.07 thick. `bone` is a bone slot, not a row
    // of kBones; slots are one lower because the root has none.
    void AddBox(const Vector3f& from, const Vector3f& to, float half, uint32_t bone, ColorRGBA32 color)
    {
        Vector3f axis = to - from;
        const float length = Magnitude(axis);
        // Ends that coincide have no direction, so straight up is used and the division by zero is
        // avoided.
        axis = length > 1e-5f ? axis / length : Vector3f(0, 1, 0);
        // The helper must not run along the axis, or the cross product would shrink to nothing and
        // Normalize would have no direction to keep. A vertical spine box has axis.y = 1, so z is
        // used there.
        const Vector3f helper = std::fabs(axis.y) < 0.9f ? Vector3f(0, 1, 0) : Vector3f(0, 0, 1);
        const Vector3f u = Normalize(Cross(axis, helper)) * half;
        const Vector3f v = Normalize(Cross(axis, u)) * half;
        // Taken before any vertex is added, so the face numbers below count from this box's first
        // vertex.
        const uint32_t base = uint32_t(positions.size());
        const Vector3f ends[2] = {from, to};
        // Corners 0 to 3 go round the near end and 4 to 7 round the far end in the same order. The
        // face table relies on this numbering, and the shade test relies on `end` being a
        // reference into `ends`.
        for (const Vector3f& end : ends)
            for (const Vector3f& corner : {u + v, u - v, -u - v, -u + v})
            {
                positions.push_back(end + corner);
                // The far end a shade darker, so the boxes' direction shows.
                const float shade = &end == &ends[0] ? 1.0f : 0.7f;
                colors.push_back(ColorRGBA32(uint8_t(color.r * shade), uint8_t(color.g * shade), uint8_t(color.b * shade), 255));
                BoneWeights4 w;
                // Full weight on one bone keeps the box rigid. The other three slots have weight
                // zero, so their index 0 adds nothing but is still a valid bone.
                w.weight[0] = 1.0f;
                w.weight[1] = w.weight[2] = w.weight[3] = 0.0f;
                w.boneIndex[0] = int32_t(bone);
                w.boneIndex[1] = w.boneIndex[2] = w.boneIndex[3] = 0;
                weights.push_back(w);
            }
        // Each face goes round in the same direction when seen from outside, so the triangles all
        // face alike. Reordering corners in one row would turn that face over.
        const uint32_t faces[6][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}, {0, 3, 2, 1}, {4, 5, 6, 7}};
        // A quad is cut along the diagonal from its first to its third corner, which keeps the
        // winding of both triangles.
        for (const auto& f : faces)
            for (uint32_t k : {f[0], f[1], f[2], f[0], f[2], f[3]})
                indices.push_back(base + k);
    }

    // Fills the arrays by appending, so it has to run once on an empty Body. Bone b lands in slot
    // b - 1 of both boneHashes and bindPoses, and the weights use the same numbering; the three
    // must change together.
    void Build()
    {
        // Bone slots: every bone but the root, in table order.
        for (uint32_t b = 1; b < kBoneCount; ++b)
        {
            const std::string path = PathOf(b);
            boneHashes.push_back(Crc32Compute(path.data(), path.size()));
            Matrix4x4f bind;
            // A rest matrix is taken to be a pure translation, so negating the position inverts
            // it. A rest pose with rotated bones would need a real matrix inverse here.
            bind.SetTranslate(-RestPosition(b));
            bindPoses.push_back(bind);
        }
        const ColorRGBA32 palette[6] = {ColorRGBA32(230, 80, 60, 255), ColorRGBA32(60, 160, 230, 255), ColorRGBA32(250, 200, 60, 255),
            ColorRGBA32(90, 200, 110, 255), ColorRGBA32(200, 110, 220, 255), ColorRGBA32(240, 240, 240, 255)};
        // Bone 1 sits in slot 0. Its block reaches from 0.05 below the joint to 0.08 above it.
        AddBox(RestPosition(1) - Vector3f(0, 0.05f, 0), RestPosition(1) + Vector3f(0, 0.08f, 0), 0.09f, 0, palette[5]);
        // Starts at 2 because bone 1 hangs from the root, which has no slot: its parent - 1 would
        // wrap round to a huge unsigned number. Another bone placed directly under the root would
        // hit the same problem.
        for (uint32_t b = 2; b < kBoneCount; ++b)
        {
            const uint32_t parent = uint32_t(kBones[b].parent);
            const char* name = kBones[b].name;
            const float half = std::strstr(name, "Eye") != nullptr || std::strstr(name, "Index") != nullptr ? 0.012f : 0.035f;
            // The tests run in order, so a name with a side in it takes the side's colour even
            // when it also contains Head or Neck.
            const ColorRGBA32 color = std::strstr(name, "Left") != nullptr    ? palette[0]
                                      : std::strstr(name, "Right") != nullptr ? palette[1]
                                      : std::strstr(name, "Head") != nullptr || std::strstr(name, "Neck") != nullptr ? palette[2]
                                                                                                                      : palette[3];
            // The stretch between two joints turns with the upper one, so the box is bound to the
            // parent. A bone whose parent is bone 1 gets slot 0.
            AddBox(RestPosition(parent), RestPosition(b), half, parent - 1, color);
        }
        // The head as a block of its own on the head bone.
        for (uint32_t b = 0; b < kBoneCount; ++b)
            if (std::strcmp(kBones[b].name, "Head") == 0)
                AddBox(RestPosition(b), RestPosition(b) + Vector3f(0, 0.2f, 0), 0.08f, b - 1, palette[2]);
    }
};

// Owns what the frame needs through `objects`; `root` and `skinned` are plain pointers into it,
// set by Build and not to be used after objects.Destroy().
struct Scene
{
    HeadlessTool::Objects objects;
    GameObject* root = nullptr;
    SkinnedMeshRenderer* skinned = nullptr;
    Body body;

    // Transform goes in first, as the parenting below asks each object for one. Only an object
    // without a parent is handed to `objects`; a child is attached to its parent's transform
    // instead.
    GameObject& Make(const char* name, GameObject* parent, std::vector<const char*> components)
    {
        components.insert(components.begin(), "Transform");
        GameObject& go = CreateGameObject(name, components.data(), int(components.size()));
        if (parent != nullptr)
            go.QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>(), Transform::kLocalPositionStays);
        else
            objects.Keep(&go);
        return go;
    }

    // Assembles the bones, the animator with its avatar and clip, then the skinned mesh, material
    // and camera. The order matters: the renderer can be bound only once the mesh has its hashes
    // and the animator its avatar. False means that the binding came up short, with the error
    // already logged.
    bool Build(Shader& shader)
    {
        std::vector<GameObject*> made;
        // `made` is indexed by the parent's number, so a parent must stand before its children in
        // kBones.
        for (uint32_t i = 0; i < kBoneCount; ++i)
        {
            GameObject& go = Make(kBones[i].name, i == 0 ? nullptr : made[size_t(kBones[i].parent)],
                i == 0 ? std::vector<const char*>{"Animator"} : std::vector<const char*>{});
            go.QueryComponent<Transform>()->SetLocalPosition(synthetic_humanoid::LocalPosition(i));
            made.push_back(&go);
        }
        root = made[0];

        Avatar* avatar = objects.Make<Avatar>();
        avatar->SetName("Synthetic");
        avatar->SetHumanDescription(synthetic_humanoid::Describe(true), true);
        AnimationClip* clip = objects.Make<AnimationClip>();
        clip->SetName("Wave");
        const std::pair<const char*, float> muscles[] = {{"Left Arm Down-Up", 0.9f}, {"Left Forearm Stretch", -0.4f},
            {"Right Arm Down-Up", -0.6f}, {"Right Arm Front-Back", 0.5f}, {"Left Upper Leg Front-Back", 0.5f},
            {"Left Lower Leg Stretch", -0.6f}, {"Right Upper Leg In-Out", 0.4f}, {"Head Turn Left-Right", 0.6f},
            {"Spine Left-Right", 0.3f}};
        for (const auto& [name, value] : muscles)
        {
            ClipFloatCurve curve;
            curve.path = "";
            curve.attribute = name;
            // The class together with the attribute name addresses a muscle of the animator, not a
            // property of some bone's transform.
            curve.classID = kClassAnimator;
            curve.curve = Constant(value);
            clip->GetFloatCurves().push_back(curve);
        }
        AnimatorController* controller = objects.Make<AnimatorController>();
        controller->SetName("Wave");
        controller->AddClip(clip);
        controller->AddState("Wave", 0, nullptr, true);
        // The dereference relies on bone 0 having been created with an Animator in the loop above.
        Animator& animator = *root->QueryComponent<Animator>();
        animator.SetHasTransformHierarchy(false);
        animator.SetAvatar(avatar);
        animator.SetRuntimeAnimatorController(controller);

        // Must come before the mesh calls, which read the arrays through raw pointers and sizes.
        body.Build();
        Mesh* skin = objects.Make<Mesh>();
        skin->SetName("Body");
        skin->SetVertices(body.positions.data(), body.positions.size());
        skin->SetColors32(body.colors.data(), body.colors.size());
        skin->SetIndices(body.indices.data(), uint32_t(body.indices.size()), 0, kPrimitiveTriangles, true, 0);
        skin->SetBoneWeights(body.weights.data(), body.weights.size());
        // Bind poses and name hashes go in by slot, in the same order as the bone indices in the
        // weights.
        skin->SetBindPoses(body.bindPoses.data(), int(body.bindPoses.size()));
        skin->SetBoneNameHashes(body.boneHashes.data(), body.boneHashes.size());
        // The hash must equal the one Body::Build made from the path. The hips lie directly below
        // the root, so their path is the bare name; 4 is its length.
        skin->SetRootBoneNameHash(Crc32Compute("Hips", 4));
        // Called last, once vertices, indices, weights and bone data are all in the mesh.
        skin->AwakeFromLoad(kDefaultAwakeFromLoad);
        // As a child of the root with no offset set, the body shares the space in which its
        // vertices and bind poses are given.
        GameObject& skinObject = Make("Body", root, {"SkinnedMeshRenderer"});
        skinned = skinObject.QueryComponent<SkinnedMeshRenderer>();
        skinned->SetMesh(skin);
        skinned->BindBonesToAnimator();
        // Comparing the full count catches a partial binding as well as none at all, before a
        // half-posed body is drawn.
        if (skinned->GetSkinningSourceBoneCount() != body.boneHashes.size())
        {
            ErrorString("the body's bones are not bound to the animator's skeleton");
            return false;
        }

        Material* material = Material::CreateMaterial(&shader, 0);
        objects.Keep(material);
        // White leaves the vertex colours unchanged where the shader multiplies them by the
        // texture.
        material->SetTexture(FastPropertyName("_MainTex"), HeadlessTool::SolidTexture(objects, 4, ColorRGBA32(255, 255, 255, 255)));
        skinned->SetMaterialCount(1);
        skinned->SetMaterial(material->GetInstanceID(), 0);
        // Bounds wide enough for any pose of the body.
        skinned->SetStoredLocalBounds(AABB(Vector3f(0.0f, 0.9f, 0.0f), Vector3f(1.2f, 1.2f, 1.2f)));

        // The humanoid faces +z: the camera stands in front of it looking back.
        GameObject& eye = Make("Camera", nullptr, {"Camera"});
        eye.QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 0.9f, 4.0f));
        // Half a turn about y points the camera from +z to -z, towards the body at the origin.
        eye.QueryComponent<Transform>()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.14159265f));
        Camera& camera = *eye.QueryComponent<Camera>();
        camera.SetClearFlags(Camera::kSolidColor);
        camera.SetBackgroundColor(ColorRGBAf(0.1f, 0.12f, 0.16f, 1.0f));
        camera.SetOrthographic(true);
        // The size is half the view's height, so the frame covers y from -0.15 to 1.95 around the
        // camera's height of 0.9, and the same 2.1 units across because the image is square.
        camera.SetOrthographicSize(1.05f);
        return true;
    }
};

int Usage()
{
    std::fprintf(stderr, "usage: sedge-skinning -shaders <folder> [-golden expected.png] [output.png]\n");
    return 2;
}
} // namespace

// Renders one frame, writes it and optionally compares it with a golden image. Returns 0 on
// success, 1 when a step fails and 2 for wrong arguments.
int main(int argc, char** argv)
{
    std::string shaders, golden, output;
    if (!HeadlessTool::ParseShaderToolArguments(argc, argv, shaders, golden, output) || shaders.empty())
        return Usage();
    if (output.empty())
        output = "skinning.png";

    // The animator's passes run their jobs on workers, as in the player.
    HeadlessTool::StartEngine(argc, argv, 4);
    GfxDevice* device = HeadlessTool::StartGLES(kSize, kSize, kShellRenderingAPIGLES3, true);
    if (device == nullptr)
        return 1;
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    // Remembers whether the module was already running, so that the end of main cleans it up only
    // if this call started it.
    const bool started = IsAnimationModuleInitialized();
    InitializeAnimationModule();
    HumanTrait::InitializeTables();

    bool ok = true;
    {
        // Kept apart from the scene's objects so that the shader can outlive the material that
        // uses it.
        HeadlessTool::Objects shaderObjects;
        Shader* shader = HeadlessTool::PackShader(shaderObjects, shaders, "Sprites-Default.shader", "Sprites/Default");
        Scene scene;
        // Build gets a dereferenced shader, so the null test has to stand first.
        ok = shader != nullptr && scene.Build(*shader);
        // Three steps add up to 0.1 s, well inside the second covered by the curves' keys.
        for (int frame = 0; ok && frame < 3; ++frame)
            UpdateAnimators(1.0f / 30.0f);
        if (ok)
        {
            device->BeginFrame();
            GetRenderManager().RenderCameras(0, nullptr, nullptr);
            // Makes the default target current again, so that the present reads the frame and not
            // a camera's texture.
            RenderTexture::SetActive(nullptr);
            // An older image at the path must not pass for this run's.
            std::remove(output.c_str());
            // The path is set for this single present and reset straight after it.
            SetPresentImagePathGLES(output.c_str());
            device->PresentFrame();
            SetPresentImagePathGLES("");
            device->EndFrame();
            png_image written;
            std::vector<uint8_t> pixels;
            // Reading the file back shows that it exists and decodes as a PNG; the pixels
            // themselves are not used here.
            if (HeadlessTool::ReadPNG(output.c_str(), written, pixels))
                std::printf("Written %s\n", output.c_str());
            else
            {
                ErrorString(FormatText("the image '%s' was not written", output.c_str()));
                ok = false;
            }
        }
        // Runs after a failure too. The scene goes first because its material still refers to the
        // shader.
        scene.objects.Destroy();
        shaderObjects.Destroy();
    }
    if (ok && !golden.empty())
        ok = HeadlessTool::CompareWithGolden(output, golden, kPixelTolerance);
    if (!started)
        CleanupAnimationModule();
    // StopEngine stands on the left of && so that it runs even when `ok` is already false.
    ok = HeadlessTool::StopEngine() && ok;
    return ok ? 0 : 1;
}
