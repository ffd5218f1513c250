#pragma once
// The internal calls of SedgeEngine.Sprite (rectangles, UV extents, padding,
// pivot, bounds, textures and the mesh as script arrays), SedgeEngine.SpriteRenderer
// (sprite and colour), SedgeEngine.S2D.SpriteAtlas and SpriteAtlasManager. The
// atlas manager's registrar also installs the engine's hook for the two script
// methods it calls.
void RegisterBindings_SedgeEngine_Sprite();
void RegisterBindings_SedgeEngine_SpriteRenderer();
void RegisterBindings_SedgeEngine_S2D_SpriteAtlas();
void RegisterBindings_SedgeEngine_S2D_SpriteAtlasManager();
