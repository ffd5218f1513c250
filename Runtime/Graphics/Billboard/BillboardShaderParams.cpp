/*
 * Works out how camera-facing quads are oriented for a view and publishes the result as three
 * built-in shader vectors plus a keyword. A caller either sets them directly or goes through the
 * scope object, which reads the current values when built and, once Set has been called, writes
 * them back when destroyed. The helpers at the top look up the vector indices on first use and let
 * an index out of range pass without effect. The batch manager stands apart from that path: a
 * start-up and shutdown pair owns its one instance.
 */
#include "Runtime/Graphics/Billboard/BillboardShaderParams.h"

#include <cmath>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
int VectorIndex(const char* name)
{
    // Starts at -1 so that a lookup which leaves it alone yields an index that Write and Read both
    // reject.
    int index = -1;
    GetBuiltinVectorPropertyIndex(name, index);
    return index;
}
int NormalIndex() { static const int i = VectorIndex("sedge_BillboardNormal"); return i; }
int TangentIndex() { static const int i = VectorIndex("sedge_BillboardTangent"); return i; }
int CameraIndex() { static const int i = VectorIndex("sedge_BillboardCameraParams"); return i; }

void Write(BuiltinShaderParamValues& builtins, int index, const Vector4f& value)
{
    if (index < 0 || index >= BuiltinShaderParamValues::kVectorCount)
        return;
    builtins.vectors[index] = value;
    builtins.dirty = 1;
}
Vector4f Read(const BuiltinShaderParamValues& builtins, int index)
{
    return index >= 0 && index < BuiltinShaderParamValues::kVectorCount ? builtins.vectors[index] : Vector4f(0, 0, 0, 0);
}
Vector3f CrossOf(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float LengthSquared(const Vector3f& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
}

// Takes the camera axes from the rows of the view matrix and keeps the quad upright: crossing f
// with world up gives (-f.z, 0, f.x), which has no vertical part. With an identity view, f is (0,
// 0, 1), the tangent (-1, 0, 0), the normal (0, 0, 1) and the angle atan2(1, 0), about 1.571.
BillboardVectors CalculateBillboardVectors(const Matrix4x4f& view)
{
    const Vector3f up(0.0f, 1.0f, 0.0f);
    const Vector3f r(view.Get(0, 0), view.Get(0, 1), view.Get(0, 2));
    const Vector3f u(view.Get(1, 0), view.Get(1, 1), view.Get(1, 2));
    const Vector3f f(view.Get(2, 0), view.Get(2, 1), view.Get(2, 2));
    BillboardVectors out;
    const Vector3f t = CrossOf(f, up);
    // When the camera looks straight up or down, the cross product shrinks to nothing and dividing
    // by its length would blow up, so the camera's own right axis stands in.
    out.tangent = LengthSquared(t) <= 1e-6f ? r : t / std::sqrt(LengthSquared(t));
    const Vector3f n = CrossOf(up, out.tangent);
    out.normal = LengthSquared(n) <= 1e-6f ? u : n / std::sqrt(LengthSquared(n));
    // atan2 gives -pi to pi; adding a full turn to negative results keeps the documented range. A
    // tangent of (1, 0, 0) gives -1.571 and then 4.712.
    float angle = std::atan2(-out.tangent.x, out.tangent.z);
    if (angle < 0.0f)
        angle += 6.28318530718f;
    out.cameraAngle = angle;
    return out;
}

int GetBillboardFaceCameraKeyword()
{
    static const int keyword = GetGlobalKeywordMap().GetOrCreate("BILLBOARD_FACE_CAMERA_POS");
    return keyword;
}

void SetBillboardShaderParams(ShaderKeywordSet& keywords, BuiltinShaderParamValues& builtins, bool faceCameraPosition,
    const Matrix4x4f& view, const Vector3f& cameraPosition)
{
    const int keyword = GetBillboardFaceCameraKeyword();
    if (keyword >= 0)
    {
        if (faceCameraPosition)
            keywords.Enable(keyword);
        else
            keywords.Disable(keyword);
    }
    const BillboardVectors v = CalculateBillboardVectors(view);
    Write(builtins, NormalIndex(), Vector4f(v.normal.x, v.normal.y, v.normal.z, 0.0f));
    Write(builtins, TangentIndex(), Vector4f(v.tangent.x, v.tangent.y, v.tangent.z, 0.0f));
    Write(builtins, CameraIndex(), Vector4f(cameraPosition.x, cameraPosition.y, cameraPosition.z, v.cameraAngle));
}

// Reads the values to go back to, so it must be built before the temporary view is set. Both
// references are kept and have to outlive the scope.
BillboardShaderParamsScope::BillboardShaderParamsScope(ShaderKeywordSet& keywords, BuiltinShaderParamValues& builtins)
    : m_Keywords(keywords), m_Builtins(builtins), m_Tangent(Read(builtins, TangentIndex())),
      m_Normal(Read(builtins, NormalIndex())), m_CameraParams(Read(builtins, CameraIndex())),
      m_Keyword(GetBillboardFaceCameraKeyword() >= 0 && keywords.IsEnabled(GetBillboardFaceCameraKeyword()))
{
}

// Without a Set call nothing is written back, so changes made by others in the meantime stand.
// After several calls the values return to those the constructor read.
BillboardShaderParamsScope::~BillboardShaderParamsScope()
{
    if (!m_Active)
        return;
    const int keyword = GetBillboardFaceCameraKeyword();
    if (keyword >= 0)
    {
        if (m_Keyword)
            m_Keywords.Enable(keyword);
        else
            m_Keywords.Disable(keyword);
    }
    Write(m_Builtins, TangentIndex(), m_Tangent);
    Write(m_Builtins, NormalIndex(), m_Normal);
    Write(m_Builtins, CameraIndex(), m_CameraParams);
}

void BillboardShaderParamsScope::Set(bool faceCameraPosition, const Matrix4x4f& view, const Vector3f& cameraPosition)
{
    SetBillboardShaderParams(m_Keywords, m_Builtins, faceCameraPosition, view, cameraPosition);
    m_Active = true;
}

namespace
{
BillboardBatchManager* s_BillboardBatchManager = nullptr;
RegisterRuntimeInitializeAndCleanup s_BillboardBatchRegistration(&BillboardBatchManager::StaticInitialize,
    &BillboardBatchManager::StaticDestroy, 1);
}

void BillboardBatchManager::StaticInitialize(void*)
{
    if (s_BillboardBatchManager != nullptr)
        return;
    BillboardBatchManager* manager = SEDGE_NEW(BillboardBatchManager, kMemTerrain)();
    // Channels 0 (position, three floats), 4 (texture coordinates, two) and 5 (four).
    manager->m_ChannelMask = (1u << 0) | (1u << 4) | (1u << 5);
    // Nine floats of four bytes: 36 bytes per vertex. The mask above comes to 1 + 16 + 32 = 49.
    manager->m_VertexStride = uint32_t(sizeof(float)) * (3 + 2 + 4);
    s_BillboardBatchManager = manager;
}

void BillboardBatchManager::StaticDestroy(void*)
{
    if (s_BillboardBatchManager != nullptr)
        SEDGE_DELETE(s_BillboardBatchManager, kMemTerrain);
    s_BillboardBatchManager = nullptr;
}

BillboardBatchManager* BillboardBatchManager::Get()
{
    return s_BillboardBatchManager;
}

int BillboardBatchManager::GetPropertyID(int which)
{
    // Looked up on first use: taking the names at start-up would renumber the
    // properties and keywords registered after them.
    static const char* const kNames[kPropertyCount] = {"sedge_BillboardTangent", "sedge_BillboardNormal",
        "sedge_BillboardCameraParams", "sedge_BillboardInfo", "sedge_BillboardSize", "sedge_BillboardImageTexCoords"};
    if (which < 0 || which >= kPropertyCount)
        return -1;
    if (!m_PropertyIDs[which].IsValid())
        m_PropertyIDs[which] = FastPropertyName(kNames[which]);
    return m_PropertyIDs[which].index;
}
