#pragma once
// Device surface -> the render texture that owns it, so that code holding a bound
// surface finds the render texture behind it. Exists from the creation of the
// graphics device to its clean-up; main thread only.
struct RenderSurfaceBase;
class RenderTexture;

class RenderTextureMap
{
public:
    static void Create();
    static void Destroy();
    // Whether the map exists (between Create and Destroy).
    static bool Exists();
    // A null surface is ignored; an existing entry is overwritten.
    static void Insert(const RenderSurfaceBase* surface, RenderTexture* texture);
    static void Erase(const RenderSurfaceBase* surface);
    // The owner, or null (also outside the map's lifetime).
    static RenderTexture* Find(const RenderSurfaceBase* surface);
};
