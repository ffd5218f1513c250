#pragma once
// The built-in vectors camera-facing quads are oriented with
// ("sedge_BillboardNormal", "sedge_BillboardTangent", "sedge_BillboardCameraParams")
// and the keyword "BILLBOARD_FACE_CAMERA_POS", for the view being rendered; a
// scope keeps a temporary view's values (shadow maps) from outliving it.
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct ShaderKeywordSet;
struct BuiltinShaderParamValues;

struct BillboardVectors
{
    Vector3f tangent;
    Vector3f normal;
    float cameraAngle;  // [0, 2 pi)
};
BillboardVectors CalculateBillboardVectors(const Matrix4x4f& view);

int GetBillboardFaceCameraKeyword();

void SetBillboardShaderParams(ShaderKeywordSet& keywords, BuiltinShaderParamValues& builtins, bool faceCameraPosition,
    const Matrix4x4f& view, const Vector3f& cameraPosition);

class BillboardShaderParamsScope
{
public:
    BillboardShaderParamsScope(ShaderKeywordSet& keywords, BuiltinShaderParamValues& builtins);
    ~BillboardShaderParamsScope();
    void Set(bool faceCameraPosition, const Matrix4x4f& view, const Vector3f& cameraPosition);

private:
    ShaderKeywordSet& m_Keywords;
    BuiltinShaderParamValues& m_Builtins;
    Vector4f m_Tangent, m_Normal, m_CameraParams;
    bool m_Keyword;
    bool m_Active = false;
};
