#pragma once
// The graphic that draws any texture over its rect through a window of
// texture coordinates.
#include "Packages/UI/Core/Masking.h"

namespace SedgeEngine::UI
{
struct RawImage : ClippableGraphic
{
    Texture* m_SourceTexture;
    Rect m_UvWindow;

    RawImage();

    Texture* get_sourceTexture() { return m_SourceTexture; }
    void set_sourceTexture(Texture* value);
    Rect get_uvWindow() { return m_UvWindow; }
    void set_uvWindow(Rect value);

    Texture* get_drawTexture() override;
    void SnapToNativeSize() override;
    void OnPopulateMesh(VertexHelper* vh) override;
    void OnDidApplyAnimationProperties() override
    {
        MarkMaterialDirty();
        MarkGeometryDirty();
    }
};

void RegisterRawImage(sr::Image* image);
}  // namespace SedgeEngine::UI
