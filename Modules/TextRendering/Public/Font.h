#pragma once
// The font asset: a bitmap font whose glyphs sit at fixed places in a texture,
// or a dynamic font whose glyphs are rasterised on demand from its own font data
// into a texture it owns. All font data lives in the FontImpl record.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Rect.h"

class Material;
class Texture;
class Texture2D;
struct FT_FaceRec_;

namespace TextRendering
{
class Font;
struct FormatChange;

// One glyph of the character table.
struct CharacterInfo
{
    uint32_t index = 0xFFFFFFFFu;
    Rectf uv;
    Rectf vert;
    float advance = 0.0f;
    int32_t size = 0;
    int32_t style = 0;
    float scale = 1.0f;
    int32_t lastUsedFrame = 0;
    bool flipped = false;

    static const char* GetTypeString() { return "CharacterInfo"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Lookup order: index ascending, size ascending, style descending, scale ascending.
struct CharacterKeyLess
{
    bool operator()(const CharacterInfo& a, const CharacterInfo& b) const
    {
        if (a.index != b.index)
            return a.index < b.index;
        if (a.size != b.size)
            return a.size < b.size;
        if (a.style != b.style)
            return uint32_t(a.style) > uint32_t(b.style);
        return a.scale < b.scale;
    }
};

// The lookup's equality: keys neither of which orders before the other. The
// hash leaves the scale out, so that keys equal by that rule hash alike.
struct CharacterKeyHash
{
    size_t operator()(const CharacterInfo& c) const
    {
        uint64_t h = (uint64_t(c.index) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(uint32_t(c.size)) << 32) ^ uint32_t(c.style);
        h *= 0xBF58476D1CE4E5B9ull;
        return size_t(h ^ (h >> 31));
    }
};
struct CharacterKeyEqual
{
    bool operator()(const CharacterInfo& a, const CharacterInfo& b) const
    {
        const CharacterKeyLess less;
        return !less(a, b) && !less(b, a);
    }
};

struct KerningPair
{
    uint16_t left = 0;
    uint16_t right = 0;
    float value = 0.0f;
};

// A font family name and style bits (bit 0 bold, bit 1 italic).
struct FaceKey
{
    core::string name;
    int32_t style = 0;
    bool operator<(const FaceKey& o) const
    {
        const int c = std::strcmp(name.c_str(), o.name.c_str());
        return c != 0 ? c < 0 : style < o.style;
    }
};

// A face key's name and style without a copy of the name: the fallback walk
// looks up dozens of keys per character, and made a string for each.
struct FaceKeyView
{
    const char* name;
    int32_t style;
};

// Orders face keys and views alike (a view finds its key without a copy).
struct FaceKeyLess
{
    using is_transparent = void;
    static bool Less(const char* a, int32_t aStyle, const char* b, int32_t bStyle)
    {
        const int c = std::strcmp(a, b);
        return c != 0 ? c < 0 : aStyle < bStyle;
    }
    bool operator()(const FaceKey& a, const FaceKey& b) const { return a < b; }
    bool operator()(const FaceKey& a, const FaceKeyView& b) const { return Less(a.name.c_str(), a.style, b.name, b.style); }
    bool operator()(const FaceKeyView& a, const FaceKey& b) const { return Less(a.name, a.style, b.name.c_str(), b.style); }
};

// Open FreeType faces of one font; a null face remembers a failed open.
struct FaceCache
{
    std::map<FaceKey, FT_FaceRec_*, FaceKeyLess> faces;
    // Copies of the font data that memory faces read from, freed after the faces.
    std::list<dynamic_array<uint8_t>> blocks;
    // The face of this cache that the font's first name gave for a style when it
    // last had the character asked for: the next character it has is answered
    // by one glyph-index query instead of a walk over the names.
    FT_FaceRec_* firstNameFace = nullptr;
    int32_t firstNameStyle = 0;
    core::string firstName;
    ~FaceCache();
    void Clear();
};

// Packing state of the dynamic font texture.
struct TexturePacking
{
    struct Rect
    {
        int32_t x, y, width, height;
    };
    struct Corner
    {
        int32_t x, y;
        bool operator<(const Corner& o) const
        {
            if (x + y != o.x + o.y)
                return x + y < o.x + o.y;
            return x < o.x;
        }
    };
    // A square of the texture that glyphs are packed into, one after another.
    struct Cell
    {
        int32_t x, y;
        uint32_t size;
    };
    uint32_t textureWidth = 256;
    uint32_t textureHeight = 256;
    uint32_t cellSize = 1;
    // The cells taken since the last reset.
    uint32_t cellIndex = 0;
    Cell cell{0, 0, 1};
    // The cells not taken yet, from `nextCell` on in the order they are taken: the
    // texture's grid after a reset, then the area a growth added.
    std::vector<Cell> cells;
    size_t nextCell = 0;
    std::vector<Rect> placed;
    // The free corners in Corner order (a sorted array: a handful per glyph,
    // walked in order), and the one the next search starts at.
    std::vector<Corner> corners{Corner{0, 0}};
    size_t current = 0;
    // Set by a reset that failed on the size limit: the wanted size then differs
    // from the texture's real one, so the next glyph added resets first.
    bool mustResetBeforeAdding = false;

    // The texels of the current cell that `placed` covers, one bit each, so that
    // a free-corner test costs a few words per row instead of a pass over every
    // placed rectangle. Rectangles without area cover no texel and are kept in
    // `flat`, which the tests still walk one by one.
    std::vector<uint64_t> occupancy;
    uint32_t occupancyCell = 0;
    uint32_t occupancyRows = 0;
    std::vector<Rect> flat;

    void ResetCell()
    {
        cellIndex = 0;
        ClearCell();
    }
    void ClearCell()
    {
        placed.clear();
        corners.clear();
        corners.push_back(Corner{0, 0});
        current = 0;
        ClearOccupancy();
    }
    // The whole texture as a grid of cellSize cells in row order, the first one current.
    void StartCells();
    // Tiles a region of the texture with cells of at most cellSize, appended to the untaken ones.
    void AddCells(int32_t x, int32_t y, int32_t width, int32_t height);
    // Makes the first untaken cell that holds a width x height slot the current one
    // (the cells before it stay for smaller slots); false when none does.
    bool TakeNextCell(int32_t width, int32_t height);
    // Adds a corner unless it is there; one placed before the current corner moves it on.
    void InsertCorner(const Corner& c)
    {
        auto at = std::lower_bound(corners.begin(), corners.end(), c);
        if (at != corners.end() && !(c < *at))
            return;
        const size_t index = size_t(at - corners.begin());
        corners.insert(at, c);
        if (index <= current)
            ++current;
    }
    void ClearOccupancy()
    {
        const size_t words = (size_t(occupancyCell) + 63) / 64;
        std::fill(occupancy.begin(), occupancy.begin() + std::min(occupancy.size(), words * occupancyRows), 0);
        occupancyRows = 0;
        flat.clear();
    }
    // Sizes the bitmap for a cell of `cell` texels a side (cleared when it changes).
    void PrepareOccupancy(uint32_t cell);
    // Whether the rectangle covers no texel that placed rectangles cover (the
    // rectangle lies inside the cell).
    bool IsFree(int32_t x, int32_t y, int32_t width, int32_t height) const;
    void Occupy(const Rect& r);
    // The nearest right edge of covered texels left of x in rows [y, y + height), or 0.
    int32_t LeftStop(int32_t x, int32_t y, int32_t height) const;
    // The nearest top edge of covered texels below y in columns [x, x + width), or 0.
    int32_t DownStop(int32_t x, int32_t y, int32_t width) const;
};

// Report bits of the glyph queries for bitmap fonts.
enum FontReportBits : uint32_t
{
    kFontReportSize = 1,
    kFontReportStyle = 2,
};

class FontImpl
{
public:
    explicit FontImpl(Font& owner);
    ~FontImpl();

    Font& GetOwner() const { return *m_Owner; }
    bool IsDynamic() const { return m_ConvertCase == -2; }
    int32_t CharacterIndex(uint32_t character) const;

    // Glyph cache and font texture.
    bool RequestCharactersInTexture(const uint16_t* characters, size_t count, int32_t size, int32_t style,
        const dynamic_array<FormatChange>* formats, float scale);
    void GetCharacterRenderInfo(uint32_t character, int32_t size, int32_t style, uint32_t* report, Rectf& vert,
        Rectf& uv, bool& flipped, float scale);
    bool IsCharacterInTexture(uint32_t character, int32_t size, int32_t style, uint32_t* report, float scale);
    float GetCharacterAdvance(uint32_t character, int32_t size, int32_t style, uint32_t* report, float scale);
    bool AddCharacterToTexture(uint32_t character, int32_t size, int32_t style, float scale);
    bool ResetCachedTexture();
    // min(the device's largest texture side, 4096).
    static uint32_t LargestTextureSide();
    void GrowTexture(int32_t minimumGlyphSize);
    int32_t CharacterIndexAtOffset(const uint16_t* characters, size_t count, int32_t size, int32_t style,
        float offset);
    bool HasCharacter(uint32_t character);

    // Dynamic font faces.
    void LoadFontFromData();
    bool HasKerning() const { return !m_KerningValues.empty(); }
    // Kerning offset of the pair at the font's size, or false.
    bool FindKerning(uint16_t left, uint16_t right, float& value) const;

    void RebuildCharacterLookup();

    // Stored and run-time fields.
    dynamic_array<KerningPair> m_KerningValues = dynamic_array<KerningPair>(kMemFont);
    float m_Tracking = 1.0f;
    int32_t m_CharacterSpacing = 0;
    int32_t m_CharacterPadding = 1;
    int32_t m_AsciiStartOffset = 0;
    bool m_UseLegacyBoundsCalculation = false;
    bool m_ShouldRoundAdvanceValue = true;
    int32_t m_ConvertCase = 0;
    float m_PixelScale = 0.1f;
    dynamic_array<CharacterInfo> m_CharacterRects = dynamic_array<CharacterInfo>(kMemFont);
    // By key, for the glyph queries (no order needed: a hash set, which a rebuild
    // empties without freeing).
    core::hash_set<CharacterInfo, CharacterKeyHash, CharacterKeyEqual> m_CharacterLookup{kMemFont};
    dynamic_array<uint8_t> m_FontData = dynamic_array<uint8_t>(kMemFont);
    dynamic_array<core::string> m_FontNames = dynamic_array<core::string>(kMemFont);
    dynamic_array<PPtr<Font>> m_FallbackFonts = dynamic_array<PPtr<Font>>(kMemFont);
    TexturePacking m_Packing;
    uint32_t m_DefaultStyle = 0;
    float m_Ascent = 0.0f;
    float m_Descent = 0.0f;
    int32_t m_FontRenderingMode = 0;
    int32_t m_RebuildDepth = 0;
    FaceCache* m_FaceCache = nullptr;

private:
    // Resolves the key of a lookup; false when the entry is absent.
    const CharacterInfo* Find(uint32_t character, int32_t size, int32_t style, uint32_t* report, float scale);
    // Writes a width x rows glyph at (x, y): row r from pixels + r x pitch, or,
    // when turned, from the source bitmap of rows x width texels (pitch apart)
    // read on its side.
    bool WriteGlyphTexels(Texture2D& texture, int32_t x, int32_t y, int32_t width, int32_t rows,
        const uint8_t* pixels, int32_t pitch, bool turned);
    // Draws the glyph RenderGlyph left waiting, width x rows, at (x, y).
    bool DrawGlyphTexels(Texture2D& texture, int32_t x, int32_t y, int32_t width, int32_t rows);
    void NotifyTextureRebuilt();
    // Whether a full texture can grow with its glyphs where they are: every cached
    // glyph was used this frame (a rebuild would drop none) and the texture holds
    // the packing's size.
    bool CanGrowKeepingGlyphs(int32_t frame);
    // The texture made the wanted size with the old texels at their place, the
    // cached glyphs' uv rectangles scaled to it and the added area open for packing.
    bool GrowKeepingGlyphs(uint32_t oldWidth, uint32_t oldHeight);
    // After the texture's image was made anew: the whole of it for the device
    // (at the end of a request inside one), nothing left to send as written texels.
    void SendRemadeTexture(Texture2D& texture);
    // Sends the texels written since the last upload as one sub-rectangle.
    void UploadDirtyTexels(Texture2D& texture);
    // At the end of a request: the whole texture when it was remade, else the
    // texels the request added.
    void UploadAfterRequest(bool added);

    Font* m_Owner;
    // While a rebuild inside a request re-packs this frame's glyphs: the texture
    // as it was and where each of them sat in it, so that their texels are copied
    // over instead of rasterised again.
    struct KeptGlyph
    {
        int32_t x = 0, y = 0, width = 0, rows = 0;
        Rectf vert;
        float advance = 0.0f;
        bool flipped = false;
    };
    struct RebuildSource
    {
        std::vector<uint8_t> image;
        int32_t width = 0;
        core::hash_map<CharacterInfo, KeptGlyph, CharacterKeyHash, CharacterKeyEqual> glyphs{kMemFont};
    };
    // Keeps the texture and this frame's glyphs before a rebuild (nothing when the
    // texture does not hold the packing's size).
    void KeepGlyphsForRebuild(int32_t frame, uint32_t width, uint32_t height);
    void DropKeptGlyphs();
    RebuildSource m_RebuildSource;
    bool m_InRequest = false;
    // The font's texture while a request runs (looked up once, not per glyph).
    Texture2D* m_RequestTexture = nullptr;
    bool m_UploadWholeTexture = false;
    // The texture region written since the last upload (empty when x1 < x0).
    int32_t m_DirtyX0 = 0x7FFFFFFF, m_DirtyY0 = 0x7FFFFFFF, m_DirtyX1 = -1, m_DirtyY1 = -1;
};

class Font : public NamedObject
{
    DECLARE_OBJECT_CLASS(Font, NamedObject)
public:
    Font(MemLabelId label, ObjectCreationMode mode);
    ~Font() override;

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t GetTexture() const;
    int32_t GetMaterial() const { return m_DefaultMaterial.GetInstanceID(); }
    bool IsDynamic() const { return m_Impl != nullptr && m_Impl->IsDynamic(); }
    bool HasCharacter(uint32_t character) { return m_Impl != nullptr && m_Impl->HasCharacter(character); }
    float GetAscent() const { return m_Impl ? m_Impl->m_Ascent : 0.0f; }
    dynamic_array<uint8_t> GetFontData() const;
    int32_t CharacterIndex(uint32_t character) const { return m_Impl ? m_Impl->CharacterIndex(character) : 0; }
    FontImpl* GetImpl() const { return m_Impl; }

    float m_LineSpacing = 0.1f;
    int32_t m_FontSize = 0;
    PPtr<Material> m_DefaultMaterial;
    PPtr<Texture> m_Texture;

    // Every font that is alive, for rebuilding all font textures.
    static const std::set<Font*>& GetLoadedFonts();

private:
    FontImpl* m_Impl = nullptr;
};

// The built-in default font ("Arial.ttf" of the built-in resources), or null.
Font* GetDefaultFont();
// Tests and tools without built-in resources install their own default font.
void SetDefaultFontOverride(Font* font);

// Makes `font` a dynamic font over the font file's bytes under the given family,
// with a fresh single-channel texture of its own: the form the data builder
// writes for the built-in default font.
Texture2D* MakeDynamicFont(Font& font, const uint8_t* fontFile, size_t size, const char* family, int32_t fontSize);

// Every loaded font's texture reset, then the text caches flushed.
void RebuildAllFontTextures();

// Called after a font texture was rebuilt, to refresh text meshes (none when null).
typedef void (*FontTextureRebuiltCallback)(Font& font);
void SetTextMeshRefreshCallback(FontTextureRebuiltCallback callback);
} // namespace TextRendering
