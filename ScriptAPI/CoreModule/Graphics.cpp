/*
 * Exposes immediate-mode drawing, gizmo drawing and render-target, mesh and blit operations to
 * scripts, mostly by forwarding to native engine functions. Each native function is described by
 * an InternalCall object that pairs a C++ pointer type with a textual signature, and the public
 * methods call through these objects. Structs cross the boundary by address, and struct results
 * come back through an extra pointer. The Graphics methods add argument checks and default values
 * before they forward, and RegisterGraphics publishes everything under script names.
 */
#include "ScriptAPI/CoreModule/Graphics.h"

#include <string>

#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/ComputeBuffer.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/Mesh.h"
#include "ScriptAPI/CoreModule/Object.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace SedgeEngine
{
namespace
{
// Joins adjacent string literals, so the argument has to be a literal too. Each group defines its
// own prefix macro and undefines it afterwards, which keeps one class's prefix from being used for
// another.
#define SEDGE_GL_CALL(name) "SedgeEngine.GL::" name
// The pointer type and the signature text state the same parameters twice, and the compiler cannot
// compare them. Change both together: three floats here, three System.Single there.
sr::InternalCall<void (*)(float, float, float)> s_Vertex3(SEDGE_GL_CALL("Vertex3(System.Single,System.Single,System.Single)"));
sr::InternalCall<void (*)(float, float, float)> s_TexCoord3(
    SEDGE_GL_CALL("TexCoord3(System.Single,System.Single,System.Single)"));
sr::InternalCall<void (*)(int32_t, float, float, float)> s_MultiTexCoord3(
    SEDGE_GL_CALL("MultiTexCoord3(System.Int32,System.Single,System.Single,System.Single)"));
sr::InternalCall<void (*)(float, float, float, float)> s_ImmediateColor(
    SEDGE_GL_CALL("ImmediateColor(System.Single,System.Single,System.Single,System.Single)"));
sr::InternalCall<void (*)()> s_PushMatrix(SEDGE_GL_CALL("PushMatrix()"));
sr::InternalCall<void (*)()> s_PopMatrix(SEDGE_GL_CALL("PopMatrix()"));
sr::InternalCall<void (*)()> s_LoadIdentity(SEDGE_GL_CALL("LoadIdentity()"));
sr::InternalCall<void (*)()> s_LoadOrtho(SEDGE_GL_CALL("LoadOrtho()"));
sr::InternalCall<void (*)()> s_LoadPixelMatrix(SEDGE_GL_CALL("LoadPixelMatrix()"));
// A matrix goes by address, written as an ampersand in the signature; names of this form end in
// _Injected.
sr::InternalCall<void (*)(Matrix4x4*)> s_LoadProjectionMatrix(
    SEDGE_GL_CALL("LoadProjectionMatrix_Injected(SedgeEngine.Matrix4x4&)"));
// The last pointer receives the result, which is why the call itself returns void.
sr::InternalCall<void (*)(Matrix4x4*, bool, Matrix4x4*)> s_GetGPUProjectionMatrix(
    SEDGE_GL_CALL("GetGPUProjectionMatrix_Injected(SedgeEngine.Matrix4x4&,System.Boolean,SedgeEngine.Matrix4x4&)"));
sr::InternalCall<void (*)(int32_t)> s_Begin(SEDGE_GL_CALL("Begin(System.Int32)"));
sr::InternalCall<void (*)()> s_End(SEDGE_GL_CALL("End()"));
sr::InternalCall<void (*)(bool, bool, Color*, float)> s_GLClear(
    SEDGE_GL_CALL("GLClear_Injected(System.Boolean,System.Boolean,SedgeEngine.Color&,System.Single)"));
// Script objects share one pointer type on the C++ side; only the signature text says that a
// Camera is expected.
sr::InternalCall<void (*)(bool, ScriptObjectPtr)> s_ClearWithSkybox(
    SEDGE_GL_CALL("ClearWithSkybox(System.Boolean,SedgeEngine.Camera)"));
#undef SEDGE_GL_CALL

#define SEDGE_GIZMOS_CALL(name) "SedgeEngine.Gizmos::" name
sr::InternalCall<void (*)(Vector3*, Vector3*)> s_DrawLine(
    SEDGE_GIZMOS_CALL("DrawLine_Injected(SedgeEngine.Vector3&,SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Vector3*, float)> s_DrawWireSphere(
    SEDGE_GIZMOS_CALL("DrawWireSphere_Injected(SedgeEngine.Vector3&,System.Single)"));
sr::InternalCall<void (*)(Vector3*, float)> s_DrawSphere(
    SEDGE_GIZMOS_CALL("DrawSphere_Injected(SedgeEngine.Vector3&,System.Single)"));
sr::InternalCall<void (*)(Vector3*, Vector3*)> s_DrawWireCube(
    SEDGE_GIZMOS_CALL("DrawWireCube_Injected(SedgeEngine.Vector3&,SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Vector3*, Vector3*)> s_DrawCube(
    SEDGE_GIZMOS_CALL("DrawCube_Injected(SedgeEngine.Vector3&,SedgeEngine.Vector3&)"));
// Reading and writing the colour have the same C++ type, so swapping the two objects would
// compile; only the signature text tells them apart.
sr::InternalCall<void (*)(Color*)> s_GetGizmoColor(SEDGE_GIZMOS_CALL("get_color_Injected(SedgeEngine.Color&)"));
sr::InternalCall<void (*)(Color*)> s_SetGizmoColor(SEDGE_GIZMOS_CALL("set_color_Injected(SedgeEngine.Color&)"));
#undef SEDGE_GIZMOS_CALL

#define SEDGE_GRAPHICS_CALL(name) "SedgeEngine.Graphics::" name
sr::InternalCall<int32_t (*)()> s_GetMaxDrawMeshInstanceCount(SEDGE_GRAPHICS_CALL("Internal_GetMaxDrawMeshInstanceCount()"));
sr::InternalCall<void (*)()> s_SetNullRT(SEDGE_GRAPHICS_CALL("Internal_SetNullRT()"));
// The signature is split over two literals that join without a space; a stray blank at the seam
// would become part of the name.
sr::InternalCall<void (*)(RenderBuffer*, RenderBuffer*, int32_t, CubemapFace, int32_t)> s_SetRTSimple(
    SEDGE_GRAPHICS_CALL("Internal_SetRTSimple_Injected(SedgeEngine.RenderBuffer&,SedgeEngine.RenderBuffer&,System.Int32,"
                        "SedgeEngine.CubemapFace,System.Int32)"));
// The colour buffers travel as one managed array, while the single depth buffer goes by address
// like other structs.
sr::InternalCall<void (*)(sr::Array<RenderBuffer>*, RenderBuffer*, int32_t, CubemapFace, int32_t)> s_SetMRTSimple(
    SEDGE_GRAPHICS_CALL("Internal_SetMRTSimple_Injected(SedgeEngine.RenderBuffer[],SedgeEngine.RenderBuffer&,System.Int32,"
                        "SedgeEngine.CubemapFace,System.Int32)"));
sr::InternalCall<void (*)(int32_t, ScriptObjectPtr, bool)> s_SetRandomWriteTargetBuffer(
    SEDGE_GRAPHICS_CALL("Internal_SetRandomWriteTargetBuffer(System.Int32,SedgeEngine.ComputeBuffer,System.Boolean)"));
sr::InternalCall<void (*)()> s_ClearRandomWriteTargets(SEDGE_GRAPHICS_CALL("ClearRandomWriteTargets()"));
sr::InternalCall<void (*)(ScriptObjectPtr, int32_t, Matrix4x4*)> s_DrawMeshNow2(
    SEDGE_GRAPHICS_CALL("Internal_DrawMeshNow2_Injected(SedgeEngine.Mesh,System.Int32,SedgeEngine.Matrix4x4&)"));
sr::InternalCall<void (*)(MeshTopology, ScriptObjectPtr, int32_t)> s_DrawProceduralIndirectNow(
    SEDGE_GRAPHICS_CALL("Internal_DrawProceduralIndirectNow(SedgeEngine.MeshTopology,SedgeEngine.ComputeBuffer,System.Int32)"));
sr::InternalCall<void (*)(Internal_DrawTextureArguments*)> s_DrawTexture(
    SEDGE_GRAPHICS_CALL("Internal_DrawTexture(SedgeEngine.Internal_DrawTextureArguments&)"));
sr::InternalCall<void (*)(ScriptObjectPtr, ScriptObjectPtr)> s_Blit2(
    SEDGE_GRAPHICS_CALL("Blit2(SedgeEngine.Texture,SedgeEngine.RenderTexture)"));
// The closing flag tells the engine whether a destination was given; the Blit overloads below send
// true or false accordingly.
sr::InternalCall<void (*)(ScriptObjectPtr, ScriptObjectPtr, ScriptObjectPtr, int32_t, bool)> s_BlitMaterial5(
    SEDGE_GRAPHICS_CALL("Internal_BlitMaterial5(SedgeEngine.Texture,SedgeEngine.RenderTexture,SedgeEngine.Material,"
                        "System.Int32,System.Boolean)"));
sr::InternalCall<void (*)(ScriptObjectPtr, ScriptObjectPtr, ScriptObjectPtr, sr::Array<Vector2>*)> s_BlitMultiTap4(
    SEDGE_GRAPHICS_CALL("Internal_BlitMultiTap4(SedgeEngine.Texture,SedgeEngine.RenderTexture,SedgeEngine.Material,"
                        "SedgeEngine.Vector2[])"));
#undef SEDGE_GRAPHICS_CALL
}

// The first pair of parentheses obtains the native function pointer and the second calls it; the
// wrappers below follow the same pattern.
void GL::Vertex3(float x, float y, float z) { s_Vertex3()(x, y, z); }
void GL::TexCoord3(float x, float y, float z) { s_TexCoord3()(x, y, z); }
void GL::MultiTexCoord3(int32_t unit, float x, float y, float z) { s_MultiTexCoord3()(unit, x, y, z); }
void GL::ImmediateColor(float r, float g, float b, float a) { s_ImmediateColor()(r, g, b, a); }
// Saves the current matrices so that the Load calls below can replace them; each push needs a
// matching PopMatrix to bring the old ones back.
void GL::PushMatrix() { s_PushMatrix()(); }
void GL::PopMatrix() { s_PopMatrix()(); }
void GL::LoadIdentity() { s_LoadIdentity()(); }
void GL::LoadOrtho() { s_LoadOrtho()(); }
void GL::LoadPixelMatrix() { s_LoadPixelMatrix()(); }
// The parameter is a copy, so its address is good for the length of the call and the caller's
// matrix cannot be altered through it.
void GL::LoadProjectionMatrix(Matrix4x4 mat) { s_LoadProjectionMatrix()(&mat); }

// The native side fills the separate result, so input and output do not share storage. Starting
// from zeros means the value is defined even before the call writes it.
Matrix4x4 GL::GetGPUProjectionMatrix(Matrix4x4 proj, bool renderIntoTexture)
{
    Matrix4x4 result{};
    s_GetGPUProjectionMatrix()(&proj, renderIntoTexture, &result);
    return result;
}

// Opens a run of immediate-mode vertices that End closes; the Vertex3, TexCoord3 and
// ImmediateColor calls for a shape belong between the two.
void GL::Begin(int32_t mode) { s_Begin()(mode); }
void GL::End() { s_End()(); }

// The colour type is spelled with its namespace because GL has a member named Color that would
// hide it inside the class.
void GL::GLClear(bool clearDepth, bool clearColor, SedgeEngine::Color backgroundColor, float depth)
{
    s_GLClear()(clearDepth, clearColor, &backgroundColor, depth);
}

void GL::ClearWithSkybox(bool clearDepth, Camera* camera) { s_ClearWithSkybox()(clearDepth, camera); }

// Both vectors are parameter copies, so taking their addresses exposes nothing of the caller's;
// the other shapes pass their centre and size the same way.
void Gizmos::DrawLine(Vector3 from, Vector3 to) { s_DrawLine()(&from, &to); }
void Gizmos::DrawWireSphere(Vector3 center, float radius) { s_DrawWireSphere()(&center, radius); }
void Gizmos::DrawSphere(Vector3 center, float radius) { s_DrawSphere()(&center, radius); }
void Gizmos::DrawWireCube(Vector3 center, Vector3 size) { s_DrawWireCube()(&center, &size); }
void Gizmos::DrawCube(Vector3 center, Vector3 size) { s_DrawCube()(&center, &size); }

// Returns the colour through a zeroed local, since the native getter writes to a pointer instead
// of returning a struct.
SedgeEngine::Color Gizmos::get_color()
{
    SedgeEngine::Color color{};
    s_GetGizmoColor()(&color);
    return color;
}

void Gizmos::set_color(SedgeEngine::Color value) { s_SetGizmoColor()(&value); }

// Zero until the class constructor has run, so a reader must make sure that has happened first.
int32_t Graphics::kMaxDrawMeshInstanceCount = 0;

// Asks the engine for the limit once and keeps the answer, so later reads need no native call.
void Graphics::StaticConstructor() { kMaxDrawMeshInstanceCount = s_GetMaxDrawMeshInstanceCount()(); }

// Shorthand for mip level 0, no particular cube face and depth slice 0.
void Graphics::SetRenderTarget(RenderTexture* rt) { SetRenderTarget(rt, 0, CubemapFace::Unknown, 0); }

// Splits a texture into its colour and depth buffers and binds the two together. On the screen
// path the mip level, face and slice are ignored.
void Graphics::SetRenderTarget(RenderTexture* rt, int32_t mipLevel, CubemapFace face, int32_t depthSlice)
{
    // A destroyed or missing texture means the screen.
    if (!SedgeEngine::Object::op_Implicit(rt))
    {
        s_SetNullRT()();
        return;
    }
    // Held in locals because the native call needs addresses, and the getters return values.
    RenderBuffer color = rt->get_colorBuffer();
    RenderBuffer depth = rt->get_depthBuffer();
    s_SetRTSimple()(&color, &depth, mipLevel, face, depthSlice);
}

// Binds several colour buffers with one depth buffer, always at mip level 0, no particular face
// and slice 0; this overload gives the caller no way to choose others.
void Graphics::SetRenderTarget(sr::Array<RenderBuffer>* colorBuffers, RenderBuffer depthBuffer)
{
    s_SetMRTSimple()(colorBuffers, &depthBuffer, 0, CubemapFace::Unknown, 0);
}

// Same as the three-argument form with preserveCounterValue false.
void Graphics::SetRandomWriteTarget(int32_t index, ComputeBuffer* uav) { SetRandomWriteTarget(index, uav, false); }

// Checks run in an order that matters: null first, because the disposed test reads a member of the
// buffer, then the index. Nothing reaches the engine until all of them pass.
void Graphics::SetRandomWriteTarget(int32_t index, ComputeBuffer* uav, bool preserveCounterValue)
{
    if (uav == nullptr)
        sr::Raise<System::ArgumentNullException>("uav");
    // A null nativePtr marks a buffer whose script object still exists but whose native side is
    // gone.
    if (uav->nativePtr == nullptr)
        sr::Raise<System::ObjectDisposedException>("Cannot access a disposed object.\nObject name: 'uav'.");
    // Asked on each call, so no limit is fixed in this code. If it is 8, indices 0 to 7 pass and 8
    // raises with the text "must be non-negative less than 8.".
    const int32_t supported = SystemInfo::get_supportedRandomWriteTargetCount();
    if (index < 0 || index >= supported)
    {
        const std::string message = "must be non-negative less than " + std::to_string(supported) + ".";
        sr::Raise<System::ArgumentOutOfRangeException>("index", message.c_str());
    }
    s_SetRandomWriteTargetBuffer()(index, uav, preserveCounterValue);
}

void Graphics::ClearRandomWriteTargets() { s_ClearRandomWriteTargets()(); }

// Fills in -1 for the material index, which is passed on to the engine unchanged.
void Graphics::DrawMeshNow(Mesh* mesh, Matrix4x4 matrix) { DrawMeshNow(mesh, matrix, -1); }

// Uses the engine's object test instead of a pointer comparison, so a destroyed mesh is reported
// like a null one, as an ArgumentNullException.
void Graphics::DrawMeshNow(Mesh* mesh, Matrix4x4 matrix, int32_t materialIndex)
{
    if (!SedgeEngine::Object::op_Implicit(mesh))
        sr::Raise<System::ArgumentNullException>("mesh");
    s_DrawMeshNow2()(mesh, materialIndex, &matrix);
}

// A buffer is tested by plain pointer comparison, unlike a mesh, which goes through
// Object::op_Implicit. The offset is handed on as given.
void Graphics::DrawProceduralIndirectNow(MeshTopology topology, ComputeBuffer* bufferWithArgs, int32_t argsOffset)
{
    if (bufferWithArgs == nullptr)
        sr::Raise<System::ArgumentNullException>("bufferWithArgs");
    s_DrawProceduralIndirectNow()(topology, bufferWithArgs, argsOffset);
}

// The caller owns the argument block; this passes the pointer through without copying or checking
// it.
void Graphics::Internal_DrawTexture(Internal_DrawTextureArguments* args) { s_DrawTexture()(args); }

// The form without a material has its own native entry point, while the material forms all end in
// Internal_BlitMaterial5.
void Graphics::Blit(Texture* source, RenderTexture* dest) { s_Blit2()(source, dest); }
// Passes -1 where the longer overload takes a pass number.
void Graphics::Blit(Texture* source, RenderTexture* dest, Material* mat) { Blit(source, dest, mat, -1); }

// Sends true even when dest is null. The engine can therefore tell a null destination given on
// purpose from the overload that has no destination, which sends null with false.
void Graphics::Blit(Texture* source, RenderTexture* dest, Material* mat, int32_t pass)
{
    s_BlitMaterial5()(source, dest, mat, pass, true);
}

void Graphics::Blit(Texture* source, Material* mat, int32_t pass) { s_BlitMaterial5()(source, nullptr, mat, pass, false); }

// Null is tested first because reading the length needs an array. An empty array is a different
// error, an ArgumentException naming the parameter, so the native call gets at least one offset.
void Graphics::BlitMultiTap(Texture* source, RenderTexture* dest, Material* mat, sr::Array<Vector2>* offsets)
{
    if (offsets == nullptr)
        sr::RaiseNullReference();
    if (offsets->get_Length() == 0)
        sr::Raise<System::ArgumentException>("BlitMultiTap requires at least one offset.", "offsets");
    s_BlitMultiTap4()(source, dest, mat, offsets);
}

// Publishes enums, classes and methods to the script runtime. The script names are string
// literals, so renaming a C++ member leaves the script name as it was. Parameter names are listed
// in declaration order and must be updated when a signature changes.
void RegisterGraphics(sr::Image* image)
{
    // Each value is paired with its name explicitly, so a new enumerator stays unknown to scripts
    // until a line is added here.
    sr::DefineEnum<MeshTopology>(image, "SedgeEngine", "MeshTopology")
        .EnumValue("Triangles", MeshTopology::Triangles)
        .EnumValue("Quads", MeshTopology::Quads)
        .EnumValue("Lines", MeshTopology::Lines)
        .EnumValue("LineStrip", MeshTopology::LineStrip)
        .EnumValue("Points", MeshTopology::Points);
    sr::DefineEnum<CubemapFace>(image, "SedgeEngine", "CubemapFace")
        .EnumValue("Unknown", CubemapFace::Unknown)
        .EnumValue("PositiveX", CubemapFace::PositiveX)
        .EnumValue("NegativeX", CubemapFace::NegativeX)
        .EnumValue("PositiveY", CubemapFace::PositiveY)
        .EnumValue("NegativeY", CubemapFace::NegativeY)
        .EnumValue("PositiveZ", CubemapFace::PositiveZ)
        .EnumValue("NegativeZ", CubemapFace::NegativeZ);

    // These methods have one overload each, so a plain member address identifies them and no cast
    // is needed.
    sr::DefineClass<GL, System::Object>(image, "SedgeEngine", "GL")
        .Method<&GL::Vertex3>("Vertex3", {"x", "y", "z"})
        .Method<&GL::Vertex>("Vertex", {"v"})
        .Method<&GL::TexCoord3>("TexCoord3", {"x", "y", "z"})
        .Method<&GL::TexCoord2>("TexCoord2", {"x", "y"})
        .Method<&GL::MultiTexCoord3>("MultiTexCoord3", {"unit", "x", "y", "z"})
        .Method<&GL::MultiTexCoord2>("MultiTexCoord2", {"unit", "x", "y"})
        .Method<&GL::ImmediateColor>("ImmediateColor", {"r", "g", "b", "a"})
        .Method<&GL::Color>("Color", {"c"})
        .Method<&GL::PushMatrix>("PushMatrix")
        .Method<&GL::PopMatrix>("PopMatrix")
        .Method<&GL::LoadIdentity>("LoadIdentity")
        .Method<&GL::LoadOrtho>("LoadOrtho")
        .Method<&GL::LoadPixelMatrix>("LoadPixelMatrix")
        .Method<&GL::LoadProjectionMatrix>("LoadProjectionMatrix", {"mat"})
        .Method<&GL::GetGPUProjectionMatrix>("GetGPUProjectionMatrix", {"proj", "renderIntoTexture"})
        .Method<&GL::Begin>("Begin", {"mode"})
        .Method<&GL::End>("End")
        .Method<&GL::GLClear>("GLClear", {"clearDepth", "clearColor", "backgroundColor", "depth"})
        .Method<&GL::Clear>("Clear", {"clearDepth", "clearColor", "backgroundColor"})
        .Method<&GL::ClearWithSkybox>("ClearWithSkybox", {"clearDepth", "camera"});

    // The colour property appears as its get_ and set_ methods, registered like ordinary ones.
    sr::DefineClass<Gizmos, System::Object>(image, "SedgeEngine", "Gizmos")
        .Method<&Gizmos::DrawLine>("DrawLine", {"from", "to"})
        .Method<&Gizmos::DrawWireSphere>("DrawWireSphere", {"center", "radius"})
        .Method<&Gizmos::DrawSphere>("DrawSphere", {"center", "radius"})
        .Method<&Gizmos::DrawWireCube>("DrawWireCube", {"center", "size"})
        .Method<&Gizmos::DrawCube>("DrawCube", {"center", "size"})
        .Method<&Gizmos::get_color>("get_color")
        .Method<&Gizmos::set_color>("set_color", {"value"});

    using A = Internal_DrawTextureArguments;
    // Ties each script field name to a member pointer, so the offsets follow the C++ struct if its
    // members are reordered.
    sr::DefineValueType<A>(image, "SedgeEngine", "Internal_DrawTextureArguments")
        .Field("screenRect", &A::screenRect)
        .Field("sourceRect", &A::sourceRect)
        .Field("leftBorder", &A::leftBorder)
        .Field("rightBorder", &A::rightBorder)
        .Field("topBorder", &A::topBorder)
        .Field("bottomBorder", &A::bottomBorder)
        .Field("color", &A::color)
        .Field("borderWidths", &A::borderWidths)
        .Field("cornerRadiuses", &A::cornerRadiuses)
        .Field("pass", &A::pass)
        .Field("texture", &A::texture)
        .Field("mat", &A::mat);

    using G = Graphics;
    using SetRT1 = void (*)(RenderTexture*);
    using SetRT4 = void (*)(RenderTexture*, int32_t, CubemapFace, int32_t);
    using SetMRT = void (*)(sr::Array<RenderBuffer>*, RenderBuffer);
    using SetRW2 = void (*)(int32_t, ComputeBuffer*);
    using SetRW3 = void (*)(int32_t, ComputeBuffer*, bool);
    using DrawNow2 = void (*)(Mesh*, Matrix4x4);
    using DrawNow3 = void (*)(Mesh*, Matrix4x4, int32_t);
    using Blit2 = void (*)(Texture*, RenderTexture*);
    using Blit3 = void (*)(Texture*, RenderTexture*, Material*);
    using Blit4 = void (*)(Texture*, RenderTexture*, Material*, int32_t);
    using BlitCurrent = void (*)(Texture*, Material*, int32_t);
    // SetRenderTarget, SetRandomWriteTarget, DrawMeshNow and Blit are overloaded, so their bare
    // addresses would be ambiguous; the casts to the aliases above pick one each. Most Blit
    // aliases are numbered by parameter count, but two overloads take three parameters, so the one
    // without a destination has its own alias. A new overload needs an alias and a line here
    // before scripts can call it.
    sr::DefineClass<G, System::Object>(image, "SedgeEngine", "Graphics")
        .StaticField("kMaxDrawMeshInstanceCount", &G::kMaxDrawMeshInstanceCount, sr::kFieldPrivate)
        .ClassConstructor<&G::StaticConstructor>()
        .Method<static_cast<SetRT1>(&G::SetRenderTarget)>("SetRenderTarget", {"rt"})
        .Method<static_cast<SetRT4>(&G::SetRenderTarget)>("SetRenderTarget", {"rt", "mipLevel", "face", "depthSlice"})
        .Method<static_cast<SetMRT>(&G::SetRenderTarget)>("SetRenderTarget", {"colorBuffers", "depthBuffer"})
        .Method<static_cast<SetRW2>(&G::SetRandomWriteTarget)>("SetRandomWriteTarget", {"index", "uav"})
        .Method<static_cast<SetRW3>(&G::SetRandomWriteTarget)>("SetRandomWriteTarget",
            {"index", "uav", "preserveCounterValue"})
        .Method<&G::ClearRandomWriteTargets>("ClearRandomWriteTargets")
        .Method<static_cast<DrawNow2>(&G::DrawMeshNow)>("DrawMeshNow", {"mesh", "matrix"})
        .Method<static_cast<DrawNow3>(&G::DrawMeshNow)>("DrawMeshNow", {"mesh", "matrix", "materialIndex"})
        .Method<&G::DrawProceduralIndirectNow>("DrawProceduralIndirectNow", {"topology", "bufferWithArgs", "argsOffset"})
        .Method<&G::Internal_DrawTexture>("Internal_DrawTexture", {"args"})
        .Method<static_cast<Blit2>(&G::Blit)>("Blit", {"source", "dest"})
        .Method<static_cast<Blit3>(&G::Blit)>("Blit", {"source", "dest", "mat"})
        .Method<static_cast<Blit4>(&G::Blit)>("Blit", {"source", "dest", "mat", "pass"})
        .Method<static_cast<BlitCurrent>(&G::Blit)>("Blit", {"source", "mat", "pass"})
        .Method<&G::BlitMultiTap>("BlitMultiTap", {"source", "dest", "mat", "offsets"});
}
}
