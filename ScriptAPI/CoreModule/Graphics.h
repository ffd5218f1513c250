/*
 * Gives scripts static entry points that draw or clear as soon as they are called, plus the
 * enumerations and the argument record those calls take. The short forms defined inline only fill
 * in a fixed argument or split a struct, then pass on to one wider function: Vertex to Vertex3,
 * the two-component texture coordinates to the three-component ones, Clear to GLClear. A change to
 * a wider function therefore reaches its short form too. Most engine types are only
 * forward-declared, because the signatures mention them without needing their layout.
 */
#pragma once
// Immediate drawing outside the render loops: SedgeEngine.GL (vertices,
// matrices and clears through the device's immediate mode), SedgeEngine.Graphics
// (render targets, blits, meshes and procedural draws drawn now, GUI textures)
// and SedgeEngine.Gizmos (debug shapes; the player draws none of them).
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Matrix4x4.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct Camera;
struct ComputeBuffer;
struct Material;
struct Mesh;
struct RenderBuffer;
struct RenderTexture;
struct Texture;

// These numbers are not interchangeable with the mode constants in GL. Lines is 3 here and 1
// there, and the value 2 means Quads here but LINE_STRIP there.
enum class MeshTopology : int32_t
{
    Triangles = 0,
    Quads = 2,
    Lines = 3,
    LineStrip = 4,
    Points = 5,
};

// Faces come in pairs per axis, positive first, so a face is axis * 2 plus 1 for the negative
// side: negative Z is 2 * 2 + 1 = 5. Unknown is -1 to stay outside the 0..5 range.
enum class CubemapFace : int32_t
{
    Unknown = -1,
    PositiveX = 0,
    NegativeX = 1,
    PositiveY = 2,
    NegativeY = 3,
    PositiveZ = 4,
    NegativeZ = 5,
};

struct GL : System::Object
{
    static constexpr int32_t TRIANGLES = 4;
    static constexpr int32_t TRIANGLE_STRIP = 5;
    static constexpr int32_t QUADS = 7;
    static constexpr int32_t LINES = 1;
    static constexpr int32_t LINE_STRIP = 2;

    static void Vertex3(float x, float y, float z);
    static void Vertex(Vector3 v) { Vertex3(v.x, v.y, v.z); }
    static void TexCoord3(float x, float y, float z);
    // The missing third coordinate becomes 0, so TexCoord2(0.5, 1) arrives as TexCoord3(0.5, 1,
    // 0).
    static void TexCoord2(float x, float y) { TexCoord3(x, y, 0.0f); }
    static void MultiTexCoord3(int32_t unit, float x, float y, float z);
    static void MultiTexCoord2(int32_t unit, float x, float y) { MultiTexCoord3(unit, x, y, 0.0f); }
    static void ImmediateColor(float r, float g, float b, float a);
    // The parameter type is qualified because inside GL the plain name Color means this function,
    // not the struct. The same holds for GLClear and Clear below.
    static void Color(SedgeEngine::Color c) { ImmediateColor(c.r, c.g, c.b, c.a); }
    static void PushMatrix();
    static void PopMatrix();
    static void LoadIdentity();
    static void LoadOrtho();
    static void LoadPixelMatrix();
    static void LoadProjectionMatrix(Matrix4x4 mat);
    static Matrix4x4 GetGPUProjectionMatrix(Matrix4x4 proj, bool renderIntoTexture);
    static void Begin(int32_t mode);
    static void End();
    static void GLClear(bool clearDepth, bool clearColor, SedgeEngine::Color backgroundColor, float depth);
    static void Clear(bool clearDepth, bool clearColor, SedgeEngine::Color backgroundColor)
    {
        // Fixes the clear depth at 1.0; a caller that needs another depth has to use GLClear
        // itself.
        GLClear(clearDepth, clearColor, backgroundColor, 1.0f);
    }
    static void ClearWithSkybox(bool clearDepth, Camera* camera);
};

struct Gizmos : System::Object
{
    static void DrawLine(Vector3 from, Vector3 to);
    static void DrawWireSphere(Vector3 center, float radius);
    static void DrawSphere(Vector3 center, float radius);
    static void DrawWireCube(Vector3 center, Vector3 size);
    static void DrawCube(Vector3 center, Vector3 size);
    static SedgeEngine::Color get_color();
    static void set_color(SedgeEngine::Color value);
};

// The record Graphics.DrawTexture hands the engine by reference: plain values,
// then the texture and the material.
struct Internal_DrawTextureArguments
{
    // The receiver reads the record through a pointer, so the order and types of the fields are
    // part of the contract. Inserting or moving one shifts the offsets of those after it.
    Rect screenRect;
    Rect sourceRect;
    int32_t leftBorder;
    int32_t rightBorder;
    int32_t topBorder;
    int32_t bottomBorder;
    SedgeEngine::Color color;
    Vector4 borderWidths;
    Vector4 cornerRadiuses;
    int32_t pass;
    Texture* texture;
    Material* mat;

    // Has to stay false while the record holds texture and mat, which are pointers.
    static constexpr bool kPointerFree = false;
};

struct Graphics : System::Object
{
    // Set by the class's static initialisation from the engine.
    static int32_t kMaxDrawMeshInstanceCount;
    static void StaticConstructor();

    static void SetRenderTarget(RenderTexture* rt);
    static void SetRenderTarget(RenderTexture* rt, int32_t mipLevel, CubemapFace face, int32_t depthSlice);
    // RenderBuffer is taken by value. The forward declaration is enough to declare this, but a
    // caller needs the full type.
    static void SetRenderTarget(sr::Array<RenderBuffer>* colorBuffers, RenderBuffer depthBuffer);
    static void SetRandomWriteTarget(int32_t index, ComputeBuffer* uav);
    static void SetRandomWriteTarget(int32_t index, ComputeBuffer* uav, bool preserveCounterValue);
    static void ClearRandomWriteTargets();
    static void DrawMeshNow(Mesh* mesh, Matrix4x4 matrix);
    static void DrawMeshNow(Mesh* mesh, Matrix4x4 matrix, int32_t materialIndex);
    static void DrawProceduralIndirectNow(MeshTopology topology, ComputeBuffer* bufferWithArgs, int32_t argsOffset);
    static void Internal_DrawTexture(Internal_DrawTextureArguments* args);
    static void Blit(Texture* source, RenderTexture* dest);
    static void Blit(Texture* source, RenderTexture* dest, Material* mat);
    static void Blit(Texture* source, RenderTexture* dest, Material* mat, int32_t pass);
    // Names no destination. With three arguments the types choose the overload: a render texture
    // and a material pick the one further up, a material and an integer pick this one.
    static void Blit(Texture* source, Material* mat, int32_t pass);
    static void BlitMultiTap(Texture* source, RenderTexture* dest, Material* mat, sr::Array<Vector2>* offsets);
};

void RegisterGraphics(sr::Image* image);
}
