/*
 * Stores, loads and queries the data of font assets, and builds a dynamic font from the bytes of a
 * font file. Loading takes two steps: Transfer reads the fields and updates older layouts as far
 * as it can without the texture, then AwakeFromLoad finishes that conversion, fills the character
 * lookup and, for a dynamic font, loads the faces and resets the texture. The value of
 * m_ConvertCase steers both steps, since -2 marks a dynamic font. The FontImpl record lives from
 * the constructor until CleanupBeforeDestroy or the destructor, whichever comes first. The set of
 * loaded fonts and the default font override are shared by the whole program.
 */
#include "Modules/TextRendering/Public/Font.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Modules/TextCore/Native/FontEngine/FontEngine.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/FontStoredTypes.h"
#include "Modules/TextRendering/Public/FreeTypeMemory.h"
#include "Modules/TextRendering/Public/TextMeshGenerator.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace TextRendering
{
namespace
{
// A function-local static is built on first use, so a font constructed during static
// initialisation still finds a valid set.
std::set<Font*>& LoadedFonts()
{
    static std::set<Font*> fonts;
    return fonts;
}

Font* s_DefaultFontOverride = nullptr;

// Truncates toward zero, so 12.9 gives 12. The test is written negated so that NaN, which fails
// every comparison, also gives 0; the limit is the largest float below 2^31, which keeps the cast
// defined.
int32_t FloatToFontSize(float v)
{
    if (!(std::fabs(v) < 2147483520.0f))
        return 0;
    return int32_t(v);
}
} // namespace
} // namespace TextRendering


namespace TextRendering
{
// The size, style and scale are not stored; RebuildCharacterLookup later fills in a size of 0.
template<class TransferFunction>
void CharacterInfo::Transfer(TransferFunction& transfer)
{
    // The requires test lets transfer types without versioning compile this function too.
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    transfer.Transfer(index, "index");
    transfer.Transfer(uv, "uv");
    transfer.Transfer(vert, "vert");
    transfer.Transfer(advance, "advance");
    transfer.Transfer(flipped, "flipped");
    transfer.Align();
    // Data of an older version takes its advance from the quad's width, so this must come after
    // vert has been read.
    if constexpr (requires { transfer.IsCurrentVersion(); })
        if (!transfer.IsCurrentVersion())
            advance = vert.width;
}

// One function serves reading, writing and reference remapping. The order of the fields and the
// Align calls form the stored layout, and later steps use fields read earlier, such as
// m_ConvertCase and m_LineSpacing.
template<class TransferFunction>
void Font::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(5); })
        transfer.DeclareVersion(5);
    FontImpl& impl = *m_Impl;
    // A remap pass visits just the object references, so a new PPtr field has to be added here as
    // well as in the full branch below.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
        transfer.Transfer(m_Texture, "m_Texture");
        for (PPtr<Font>& f : impl.m_FallbackFonts)
            transfer.Transfer(f, "data");
        return;
    }
    else
    {
        // True for transfer types that can report an old stored version; for the others the
        // upgrade branches are not compiled at all.
        constexpr bool tolerant = requires { transfer.StoredVersionAtMost(4); };
        transfer.Transfer(m_LineSpacing, "m_LineSpacing");
        // Version 1 stored the line spacing less 1, so a stored 0.2 becomes 1.2. A value that was
        // absent from the data is left as it was.
        if constexpr (tolerant)
            if (transfer.StoredVersionIs(1) && transfer.DidReadLastProperty())
                m_LineSpacing += 1.0f;
        transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
        // The size is a float in the data but an integer in memory, hence the detour through a
        // local.
        float fontSize = float(m_FontSize);
        transfer.Transfer(fontSize, "m_FontSize");
        if constexpr (TransferFunction::IsReading())
            m_FontSize = FloatToFontSize(fontSize);
        transfer.Transfer(m_Texture, "m_Texture");
        transfer.Align();
        transfer.Transfer(impl.m_AsciiStartOffset, "m_AsciiStartOffset");
        transfer.Transfer(impl.m_Tracking, "m_Tracking");
        transfer.Transfer(impl.m_CharacterSpacing, "m_CharacterSpacing");
        transfer.Transfer(impl.m_CharacterPadding, "m_CharacterPadding");
        transfer.Transfer(impl.m_ConvertCase, "m_ConvertCase");
        // Depends on m_ConvertCase having been transferred just above. When reading a dynamic
        // font, stored rectangles land in the temporary and are dropped.
        if (impl.IsDynamic())
        {
            // The cache of a dynamic font is rebuilt on demand, never stored.
            dynamic_array<CharacterInfo> none(kMemTempAlloc);
            transfer.Transfer(none, "m_CharacterRects");
        }
        else
            transfer.Transfer(impl.m_CharacterRects, "m_CharacterRects");
        transfer.Align();
        {
            // The data holds kerning as a map from character pair to value, while memory holds a
            // flat sorted array, so a temporary converts in both directions.
            KerningMap kerning;
            if constexpr (!TransferFunction::IsReading())
                for (const KerningPair& p : impl.m_KerningValues)
                {
                    KerningEntry e;
                    e.first.first = p.left;
                    e.first.second = p.right;
                    e.second = p.value;
                    kerning.entries.push_back(e);
                }
            transfer.Transfer(kerning, "m_KerningValues");
            if constexpr (TransferFunction::IsReading())
            {
                // Without the property in the data the current pairs stay as they are.
                if (transfer.DidReadLastProperty())
                {
                    impl.m_KerningValues.clear();
                    for (const KerningEntry& e : kerning.entries)
                        impl.m_KerningValues.push_back(KerningPair{e.first.first, e.first.second, e.second});
                    // The layout bisects the pairs: damaged data must not break the order.
                    std::stable_sort(impl.m_KerningValues.begin(), impl.m_KerningValues.end(),
                        [](const KerningPair& a, const KerningPair& b) {
                            return a.left != b.left ? a.left < b.left : a.right < b.right;
                        });
                }
            }
        }
        transfer.Transfer(impl.m_PixelScale, "m_PixelScale");
        transfer.Align();
        transfer.Transfer(impl.m_FontData, "m_FontData");
        transfer.Align();
        transfer.Transfer(impl.m_Ascent, "m_Ascent");
        // Up to version 4 no descent was stored, so it is derived from the line spacing read
        // above: an ascent of 14 and a spacing of 16 give -2.
        bool readDescent = true;
        if constexpr (tolerant)
            readDescent = !transfer.StoredVersionAtMost(4);
        if (readDescent)
            transfer.Transfer(impl.m_Descent, "m_Descent");
        else
            impl.m_Descent = impl.m_Ascent - m_LineSpacing;
        transfer.Transfer(impl.m_DefaultStyle, "m_DefaultStyle");
        transfer.Transfer(impl.m_FontNames, "m_FontNames");
        transfer.Align();
        transfer.Transfer(impl.m_FallbackFonts, "m_FallbackFonts");
        transfer.Align();
        transfer.Transfer(impl.m_FontRenderingMode, "m_FontRenderingMode");
        if constexpr (tolerant)
        {
            // Up to version 3 a font could be a plain grid of equal cells; it is turned into an
            // ordinary character table here.
            if (transfer.StoredVersionAtMost(3))
            {
                bool gridFont = false;
                transfer.Transfer(gridFont, "m_GridFont");
                if (gridFont)
                {
                    int32_t columns = 0, rows = 0;
                    transfer.Transfer(columns, "m_FontCountX");
                    transfer.Transfer(rows, "m_FontCountY");
                    dynamic_array<GridKerningEntry> perCharacter(kMemTempAlloc);
                    transfer.Transfer(perCharacter, "m_PerCharacterKerning");
                    // A grid beyond the largest texture the engine makes is damage.
                    if (columns > 0 && rows > 0 && columns <= 4096 && rows <= 4096 && int64_t(columns) * rows <= 65536)
                    {
                        // The negative column count is a marker for AwakeFromLoad, which turns it
                        // into a real scale once the texture's width can be asked for.
                        impl.m_PixelScale = -float(columns);
                        impl.m_CharacterRects.clear();
                        for (int32_t i = 0; i < columns * rows; ++i)
                        {
                            CharacterInfo c;
                            c.index = uint32_t(i);
                            // Cells count from the top row while v grows upwards. In a 16 x 16
                            // grid cell 17 is column 1, row 1, so its uv starts at (0.0625,
                            // 0.875).
                            const int32_t col = i % columns, row = i / columns;
                            c.uv = Rectf(float(col) / columns, 1.0f - float(row + 1) / rows, 1.0f / columns,
                                1.0f / rows);
                            c.vert = Rectf(0, 0, 1, -1);
                            c.advance = 1.0f;
                            // Entries are keyed by character code, so the start offset is taken
                            // off first: with an offset of 32, code 65 sets cell 33. If a code
                            // occurs twice the last entry wins.
                            for (const GridKerningEntry& k : perCharacter)
                                if (k.first - impl.m_AsciiStartOffset == i)
                                    c.advance = k.second;
                            impl.m_CharacterRects.push_back(c);
                        }
                    }
                }
            }
        }
        transfer.Transfer(impl.m_UseLegacyBoundsCalculation, "m_UseLegacyBoundsCalculation");
        transfer.Transfer(impl.m_ShouldRoundAdvanceValue, "m_ShouldRoundAdvanceValue");
        transfer.Align();
    }
}

IMPLEMENT_OBJECT_CLASS(Font, kClassFont)
IMPLEMENT_OBJECT_SERIALIZE(Font)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassFont, &InitializeDynamicFonts, nullptr, &CleanupDynamicFonts)

Font::Font(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode)
{
    m_Impl = SEDGE_NEW(FontImpl, label)(*this);
    LoadedFonts().insert(this);
}

Font::~Font()
{
    LoadedFonts().erase(this);
    if (m_Impl != nullptr)
        SEDGE_DELETE(m_Impl, GetMemoryLabel());
}

void Font::Reset()
{
    Super::Reset();
    m_Impl->m_Tracking = 1.0f;
    m_Impl->m_AsciiStartOffset = 0;
    m_Impl->m_ConvertCase = 0;
    m_LineSpacing = 0.1f;
}

// Clearing m_Impl after the delete keeps the destructor from freeing it twice and lets accessors
// that test it return their defaults.
void Font::CleanupBeforeDestroy()
{
    LoadedFonts().erase(this);
    TextCore::FontEngine::ReleaseFontFace(GetInstanceID());
    if (m_Impl != nullptr)
    {
        SEDGE_DELETE(m_Impl, GetMemoryLabel());
        m_Impl = nullptr;
    }
    Super::CleanupBeforeDestroy();
}

const std::set<Font*>& Font::GetLoadedFonts()
{
    return LoadedFonts();
}

// The mode decides who is told: 0 notifies scripts and flushes the text meshes, a mode with bit 0
// set just notifies, any other just flushes. Scripts are notified for dynamic fonts only.
void Font::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (m_Impl == nullptr)
        return;
    FontImpl& impl = *m_Impl;
    if (impl.m_PixelScale < 0.0f)
    {
        // A converted grid font: the stored scale is minus the column count.
        Texture* texture = m_Texture;
        // With 16 columns on a 256 texel wide texture the scale is 16 / 256 = 0.0625, so each quad
        // becomes 16 units wide and an advance of 1 becomes 16. Without a usable texture the scale
        // stays 1.
        float scale = 1.0f;
        if (texture != nullptr && texture->GetDataWidth() > 0)
            scale = -impl.m_PixelScale / float(texture->GetDataWidth());
        if (!(scale > 0.0f) || !std::isfinite(scale))
            scale = 1.0f;
        // The scale is positive from here on, so waking the font again does not convert it twice.
        impl.m_PixelScale = scale;
        for (CharacterInfo& c : impl.m_CharacterRects)
        {
            c.vert = Rectf(0, 0, 1.0f / scale, -1.0f / scale);
            c.advance /= scale;
        }
        m_LineSpacing /= scale;
    }
    // The lookup holds copies of the table entries, so it must be built after the conversion above
    // has changed them.
    impl.RebuildCharacterLookup();
    if (impl.IsDynamic())
    {
        if (impl.m_FontNames.empty())
        {
            ErrorString("Font does not contain font names!");
            impl.m_FontNames.push_back(core::string("Arial"));
        }
        impl.LoadFontFromData();
        impl.ResetCachedTexture();
        if (mode == 0 || (mode & 1) != 0)
            NotifyFontScripts(*this);
    }
    if ((mode & 1) == 0)
        FlushTextMeshGenerators();
}

// Falls back from the font's own texture to the main texture of its material; 0 means neither
// exists.
int32_t Font::GetTexture() const
{
    if (Texture* t = m_Texture)
        return t->GetInstanceID();
    if (Material* m = m_DefaultMaterial)
    {
        static const FastPropertyName kMainTex("_MainTex");
        if (Texture* t = m->GetTexture(kMainTex))
            return t->GetInstanceID();
    }
    return 0;
}

dynamic_array<uint8_t> Font::GetFontData() const
{
    dynamic_array<uint8_t> copy(m_Impl->m_FontData.get_memory_label());
    copy.assign(m_Impl->m_FontData.begin(), m_Impl->m_FontData.end());
    return copy;
}

// Run this again after changing m_CharacterRects, because the set does not follow the table. An
// entry without an index takes its position in the table, and one without a size takes the font's;
// both are written back.
void FontImpl::RebuildCharacterLookup()
{
    m_CharacterLookup.clear();
    for (size_t i = 0; i < m_CharacterRects.size(); ++i)
    {
        CharacterInfo& c = m_CharacterRects[i];
        if (c.index == 0xFFFFFFFFu)
            c.index = uint32_t(i);
        if (c.size == 0)
            c.size = m_Owner->m_FontSize;
        m_CharacterLookup.insert(c);
    }
}

// Maps a character to its place in the table. With conversion 1 (to upper case) and an offset of
// 32, 'a' is 97, becomes 65 and gives 33. The result can be negative or past the table's end.
int32_t FontImpl::CharacterIndex(uint32_t character) const
{
    int32_t code = int32_t(character);
    if (m_ConvertCase == 2 || m_ConvertCase == 1)
    {
        // Case conversion keeps just the low byte and sign-extends it, so 0xE9 becomes -23.
        const uint8_t low = uint8_t(character & 0xFF);
        code = int32_t(int8_t(low));
        if (m_ConvertCase == 2 && low >= 'A' && low <= 'Z')
            code += 32;
        if (m_ConvertCase == 1 && low >= 'a' && low <= 'z')
            code -= 32;
    }
    // The subtraction is done in 64 bits because the difference of two 32-bit values may overflow.
    return int32_t(int64_t(code) - m_AsciiStartOffset);
}

// A lower-bound search that relies on the pairs being sorted by left, then right. Among (65,86),
// (65,87), (84,111), a search for (65,87) narrows to index 1. On false, value is left untouched.
bool FontImpl::FindKerning(uint16_t left, uint16_t right, float& value) const
{
    size_t lo = 0, hi = m_KerningValues.size();
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        const KerningPair& p = m_KerningValues[mid];
        if (p.left < left || (p.left == left && p.right < right))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < m_KerningValues.size() && m_KerningValues[lo].left == left && m_KerningValues[lo].right == right)
    {
        value = m_KerningValues[lo].value;
        return true;
    }
    return false;
}

// The override wins even before the built-in resources are ready; until then, without one, the
// result is null and callers must cope with that.
Font* GetDefaultFont()
{
    if (s_DefaultFontOverride != nullptr)
        return s_DefaultFontOverride;
    if (!BuiltinResourcesInstance().IsReady())
        return nullptr;
    Object* o = BuiltinResourcesInstance().GetResource(Font::GetTypeStatic(), "Arial.ttf");
    return o != nullptr && o->Is(Font::GetTypeStatic()) ? static_cast<Font*>(o) : nullptr;
}

// Only the pointer is kept, so the caller must keep the font alive until it installs another or
// passes null, which brings back the built-in font.
void SetDefaultFontOverride(Font* font)
{
    s_DefaultFontOverride = font;
}

Texture2D* MakeDynamicFont(Font& font, const uint8_t* fontFile, size_t size, const char* family, int32_t fontSize)
{
    FontImpl& impl = *font.GetImpl();
    // This value makes IsDynamic true, so Transfer stores no character table for the font.
    impl.m_ConvertCase = -2;
    impl.m_FontData.assign(fontFile, fontFile + size);
    impl.m_FontNames.clear();
    impl.m_FontNames.push_back(core::string(family));
    impl.m_CharacterPadding = 1;
    impl.m_CharacterSpacing = 0;
    font.m_FontSize = fontSize;
    // The descent is stored with the font; the ascent and line spacing come from
    // the face when the font wakes.
    impl.m_Ascent = 0.0f;
    impl.m_Descent = 0.0f;
    FT_Library library = GetDynamicFontLibrary();
    FT_Library own = nullptr;
    // Without a shared library a private one is made for this call; own stays null when the shared
    // one is used, so that one is not torn down below.
    if (library == nullptr && CreateFreeTypeLibrary(own, GetEngineFreeTypeMemory()) == 0)
        library = own;
    if (library != nullptr)
    {
        FT_Face face = nullptr;
        // FreeType reads a memory face straight from the caller's bytes without copying them, so
        // they must stay valid until FT_Done_Face.
        if (FT_New_Memory_Face(library, fontFile, FT_Long(size), 0, &face) == 0 && face != nullptr)
        {
            // Scales the descender from font units to the font size: -434 at size 16 with 2048
            // units per em gives about -3.39. Faces without scalable outlines may report 0 units,
            // which would divide by zero.
            if (face->units_per_EM != 0)
                impl.m_Descent = float(face->descender) * float(fontSize) / float(face->units_per_EM);
            FT_Done_Face(face);
        }
    }
    // Comes after FT_Done_Face because a face must not outlive its library.
    DestroyFreeTypeLibrary(own);
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    texture->SetName(font.GetName());
    // The size matches the initial width and height in TexturePacking. The storage is created
    // uninitialised, so it is cleared by hand to mean no coverage.
    if (texture->CreatePixelStorage(256, 256, 1, Texture2D::kDontInitializePixels, 1, 1))
        if (uint8_t* pixels = texture->GetWritableImageData(0))
            std::memset(pixels, 0, texture->GetImageByteSize());
    texture->SetIsReadable(true);
    font.m_Texture = texture;
    return texture;
}
} // namespace TextRendering
