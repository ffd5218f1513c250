#pragma once
// The shared rendering resources of every immediate-mode GUI draw: the four GUI
// materials, the small clip texture and its texture-space matrix (set from the
// current GUI clip rectangle), device-pixel alignment and the default skin.
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class Material;
class Object;
class Texture2D;

// Null while the shader is missing.
Material* GetGUIBlitMaterial();
Material* GetGUIClipMaterial();
// The blend material is the clip material.
Material* GetGUIBlendMaterial();
Material* GetGUITextClipMaterial();
Material* GetGUIRoundedRectMaterial();
Texture2D* GetGUIClipTexture();
// Forgets the cached materials and texture (destroys nothing).
void ForgetGUIResources();

void SetGUIClipRect(const Rectf& rect);
const Rectf& GetGUIClipRect();
// The texture matrix that maps a clip rectangle onto the opaque inside of the clip texture.
Matrix4x4f MakeGUIClipTextureMatrix(const Rectf& rect);

// The rect snapped to device pixels (unchanged while alignment is off).
Rectf AlignRectToDevice(const Rectf& rect);
// The snapped rect and its size in whole device pixels (absolute values, truncated).
Rectf AlignRectToDevice(const Rectf& rect, int32_t& widthInPixels, int32_t& heightInPixels);

// The default skin asset, or null.
Object* GetDefaultSkin();
