/*
 * Turns a character, size and style into glyph pixels and metrics through FreeType, taking a face
 * from the font's names, its fallback fonts, a fallback name list and lastly the default font.
 * Each font's cache owns a reference to the non-null faces in it, while installed faces are also
 * held in a process-wide map so that fonts share them. RenderGlyph either returns pixels or leaves
 * an outline waiting, which DrawWaitingGlyph has to draw before the next RenderGlyph call.
 * InitializeDynamicFonts must create the library first; CleanupDynamicFonts releases caches,
 * shared faces and library in that order.
 */
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>
#include <unordered_map>

#include "Modules/TextRendering/Public/FreeTypeMemory.h"
#include "Modules/TextRendering/Public/SystemFonts.h"
#include "PlatformDependent/iPhonePlayer/PlatformFonts.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Serialize/FieldRename.h"

#include FT_BITMAP_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_RENDER_H

namespace TextRendering
{
namespace
{
// What is known about one family and style, in three states: a face index of 0 or more is resolved
// and can be opened; a path with index -1 is listed but its file has not settled the index yet; an
// empty path with index -1 is known to be missing, so the system is not asked again.
struct SystemFontEntry
{
    core::string path;
    int32_t faceIndex = -1;
};

// Null before InitializeDynamicFonts, after cleanup and when creation failed; lookups and loading
// test for that and find nothing.
FT_Library s_Library = nullptr;
bool s_ScratchMade = false;
// Holds glyphs converted to one byte per pixel. It is reused by each conversion, so pixels
// returned from it last until the next one, and it is initialized on first use, as s_ScratchMade
// records.
FT_Bitmap s_Scratch;
// Face keys hashed and compared by name and style, views alike.
struct FaceKeyHash
{
    using is_transparent = void;
    // Both overloads hash the characters up to the terminator, so a key and a view of the same
    // name and style land in the same bucket. That is what lets a lookup by view work without
    // building a string.
    size_t operator()(const FaceKeyView& k) const { return std::hash<std::string_view>()(k.name) * 31 + size_t(k.style); }
    size_t operator()(const FaceKey& k) const { return (*this)(FaceKeyView{k.name.c_str(), k.style}); }
};
struct FaceKeyEqual
{
    using is_transparent = void;
    static bool Same(const char* a, int32_t aStyle, const char* b, int32_t bStyle) { return aStyle == bStyle && std::strcmp(a, b) == 0; }
    bool operator()(const FaceKey& a, const FaceKey& b) const { return Same(a.name.c_str(), a.style, b.name.c_str(), b.style); }
    bool operator()(const FaceKey& a, const FaceKeyView& b) const { return Same(a.name.c_str(), a.style, b.name, b.style); }
    bool operator()(const FaceKeyView& a, const FaceKey& b) const { return Same(a.name, a.style, b.name.c_str(), b.style); }
};

// Every installed family and style looked up so far: the fallback walk asks it for
// each name of each character a font lacks, so it is hashed rather than ordered.
std::unordered_map<FaceKey, SystemFontEntry, FaceKeyHash, FaceKeyEqual>* s_SystemFonts = nullptr;
// Files whose faces have been entered in the table already, so that a second miss on the same file
// does not open all its faces again.
std::set<core::string>* s_ScannedFiles = nullptr;
std::vector<core::string>* s_FallbackNames = nullptr;
// Installed faces opened once for the process, by file and face index: each font
// that falls back to one holds a reference (opening it per font read the file's
// tables again for every new font, and closing it unmapped the file).
std::map<std::pair<core::string, int32_t>, FT_Face>* s_SystemFaces = nullptr;

// The character size last set on each face (faces are set by glyph rendering only).
struct FaceSize
{
    // In 26.6 fixed point, so 32 pixels is 2048; -1 means not known and forces the size to be set.
    FT_F26Dot6 charSize = -1;
};
// Keyed by face address, so an entry must go when its face is released: a new face at the same
// address would otherwise look as if it already had that size.
std::map<FT_Face, FaceSize> s_FaceSizes;

// The slot whose outline a RenderGlyph call loaded for DrawWaitingGlyph.
FT_GlyphSlot s_Waiting = nullptr;
// Whether outlines are drawn by FreeType's antialiasing renderer, for the library it was checked on.
FT_Library s_SmoothCheckedFor = nullptr;
bool s_SmoothRendersOutlines = false;

// The answer is kept until the library pointer changes. The cast compares like with like, as a
// FreeType renderer record begins with its module record.
bool SmoothRendersOutlines()
{
    if (s_SmoothCheckedFor != s_Library)
    {
        s_SmoothCheckedFor = s_Library;
        FT_Module smooth = s_Library != nullptr ? FT_Get_Module(s_Library, "smooth") : nullptr;
        s_SmoothRendersOutlines =
            smooth != nullptr && reinterpret_cast<FT_Module>(FT_Get_Renderer(s_Library, FT_GLYPH_FORMAT_OUTLINE)) == smooth;
    }
    return s_SmoothRendersOutlines;
}

FaceKey Key(const char* name, int32_t style)
{
    FaceKey k;
    k.name = core::string(name);
    k.style = style;
    return k;
}

FaceKey Key(const FaceKeyView& view)
{
    return Key(view.name, view.style);
}

// Gives the style bits used in face keys: 1 for bold, 2 for italic, 3 for both.
int32_t StyleFromFace(FT_Face face)
{
    int32_t style = 0;
    if (face->style_flags & FT_STYLE_FLAG_BOLD)
        style |= 1;
    if (face->style_flags & FT_STYLE_FLAG_ITALIC)
        style |= 2;
    return style;
}

// A resolved entry is never replaced here, so the first file to supply a family and style wins. An
// unresolved or missing one gives way to the new entry unless that would change nothing.
void EnterSystemFont(const FaceKey& key, const SystemFontEntry& entry)
{
    auto it = s_SystemFonts->find(key);
    if (it != s_SystemFonts->end())
    {
        if (it->second.faceIndex != -1)
            return;
        if (entry.faceIndex == -1 && it->second.path == entry.path)
            return;
        it->second = entry;
        return;
    }
    s_SystemFonts->emplace(key, entry);
}

void EnterMissing(const FaceKeyView& key)
{
    (*s_SystemFonts)[Key(key)] = SystemFontEntry();
}

// Fills the table with paths only, leaving the face indexes at -1. A file is opened later, when a
// lookup needs it, which keeps the first lookup from opening each installed font.
void BuildSystemFontMap()
{
    if (s_SystemFonts != nullptr)
        return;
    s_SystemFonts = new std::unordered_map<FaceKey, SystemFontEntry, FaceKeyHash, FaceKeyEqual>();
    s_ScannedFiles = new std::set<core::string>();
    for (const SystemFontRecord& r : EnumerateSystemFonts())
    {
        if (r.family.empty())
            continue;
        SystemFontEntry e;
        e.path = r.path;
        EnterSystemFont(Key(r.family.c_str(), (r.bold ? 1 : 0) | (r.italic ? 2 : 0)), e);
    }
}

void ScanFontFile(const core::string& path)
{
    if (s_Library == nullptr)
        return;
    // The number of faces in the file is known only once face 0 is open, so the loop starts with
    // one and widens then. If face 0 fails to open, the loop ends there.
    long count = 1;
    for (long i = 0; i < count; ++i)
    {
        FT_Face face = nullptr;
        if (FT_New_Face(s_Library, path.c_str(), i, &face) != 0 || face == nullptr)
            continue;
        if (i == 0)
            count = face->num_faces > 0 ? face->num_faces : 1;
        // Bitmap-only and nameless faces are left out: glyphs are drawn at arbitrary sizes and the
        // table is keyed by family name.
        if ((face->face_flags & FT_FACE_FLAG_SCALABLE) && face->family_name != nullptr)
        {
            SystemFontEntry e;
            e.path = path;
            e.faceIndex = int32_t(i);
            EnterSystemFont(Key(face->family_name, StyleFromFace(face)), e);
        }
        FT_Done_Face(face);
    }
}

// A reference to the installed face, the font's to release; null when it does not open.
FT_Face SharedSystemFace(const SystemFontEntry& entry)
{
    if (s_SystemFaces == nullptr)
        s_SystemFaces = new std::map<std::pair<core::string, int32_t>, FT_Face>();
    const std::pair<core::string, int32_t> file(entry.path, entry.faceIndex);
    auto it = s_SystemFaces->find(file);
    if (it == s_SystemFaces->end())
    {
        FT_Face face = nullptr;
        if (FT_New_Face(s_Library, entry.path.c_str(), entry.faceIndex, &face) != 0 || face == nullptr)
            return nullptr;
        it = s_SystemFaces->emplace(file, face).first;
    }
    // The map keeps the reference from opening and the caller gets one more, so a font's
    // FT_Done_Face lowers the count without closing the face for others.
    FT_Reference_Face(it->second);
    return it->second;
}

// Drops the map's own references. A face closes here only if no font cache still holds it, which
// is why the caches are cleared first during cleanup.
void ReleaseSystemFaces()
{
    if (s_SystemFaces == nullptr)
        return;
    for (auto& [file, face] : *s_SystemFaces)
    {
        s_FaceSizes.erase(face);
        FT_Done_Face(face);
    }
    delete s_SystemFaces;
    s_SystemFaces = nullptr;
}

// Resolves a key to an installed face and stores it in the font's cache. The table answers first;
// otherwise the system is asked for a match, the matched file is scanned for its face indexes, and
// the outcome, found or missing, is entered so that the next font skips this work.
FT_Face OpenSystemFace(FontImpl& font, const FaceKeyView& key)
{
    BuildSystemFontMap();
    SystemFontEntry entry;
    auto it = s_SystemFonts->find(key);
    if (it != s_SystemFonts->end() && it->second.faceIndex != -1)
        entry = it->second;
    else if (it != s_SystemFonts->end() && it->second.path.empty())
        return nullptr; // known to be missing
    else
    {
        // Reached for a key that is absent or is listed with a path but no index. The system may
        // answer with a different family than the one asked for, which is handled separately
        // below.
        const SystemFontRecord match = FindSystemFont(key.name, (key.style & 1) != 0, (key.style & 2) != 0);
        if (match.path.empty())
            EnterMissing(key);
        else
        {
            const bool sameName = std::strcmp(match.family.c_str(), key.name) == 0;
            const bool scanned = s_ScannedFiles->count(match.path) != 0;
            if (!scanned)
            {
                ScanFontFile(match.path);
                s_ScannedFiles->insert(match.path);
            }
            if (sameName)
            {
                auto found = s_SystemFonts->find(key);
                // If the file had been scanned before and held this key, the first lookup would
                // have found it resolved. So only a scan made just now can supply the entry;
                // otherwise the key is missing.
                if (!scanned && found != s_SystemFonts->end() && found->second.faceIndex != -1)
                    entry = found->second;
                else
                    EnterMissing(key);
            }
            else
            {
                // For a substitute, the scan entered the face under its own family and style, so
                // it has to be looked up by the match's key and not by the requested one.
                const FaceKey matchKey = Key(match.family.c_str(), (match.bold ? 1 : 0) | (match.italic ? 2 : 0));
                auto own = s_SystemFonts->find(matchKey);
                if (own != s_SystemFonts->end() && own->second.faceIndex != -1)
                {
                    // The substitute is also entered under the requested key. If "A" in bold is
                    // answered with family "B" in bold, then "A" with style 1 points to B's file
                    // and index from now on.
                    entry = own->second;
                    (*s_SystemFonts)[Key(key)] = entry;
                }
                else
                {
                    EnterMissing(key);
                    // The substitute's own key is marked too, since its file did not yield that
                    // family and style.
                    EnterMissing(FaceKeyView{matchKey.name.c_str(), matchKey.style});
                }
            }
        }
    }
    if (entry.path.empty() || s_Library == nullptr)
        return nullptr;
    FT_Face face = SharedSystemFace(entry);
    // A null face is stored as well when the file does not open, so this font does not retry it
    // for each character. Keys known to be missing return earlier and leave no entry in the font.
    font.m_FaceCache->faces[Key(key)] = face;
    return face;
}

// Looks in the font's own cache, then in the caches of its fallback fonts, then among installed
// fonts. A face found in a fallback's cache stays owned there and is not copied into this one,
// since clearing both would release it twice. The result is borrowed and may be null.
FT_Face GetFace(FontImpl& font, const FaceKeyView& key)
{
    auto own = font.m_FaceCache->faces.find(key);
    if (own != font.m_FaceCache->faces.end())
        return own->second;
    for (const PPtr<Font>& fallback : font.m_FallbackFonts)
    {
        Font* f = fallback;
        if (f == nullptr || f->GetImpl() == nullptr)
            continue;
        auto it = f->GetImpl()->m_FaceCache->faces.find(key);
        if (it != f->GetImpl()->m_FaceCache->faces.end())
            return it->second;
    }
    return OpenSystemFace(font, key);
}

// Tries the exact style, then the plain face of the same name. A plain face is good enough for a
// styled request because RenderGlyph slants or thickens it when the face lacks that style itself.
FT_Face FaceWithCharacter(FontImpl& font, const FaceKeyView& key, uint32_t character)
{
    FT_Face face = GetFace(font, key);
    if (face != nullptr && FT_Get_Char_Index(face, character) != 0)
        return face;
    if (key.style != 0)
    {
        face = GetFace(font, FaceKeyView{key.name, 0});
        if (face != nullptr && FT_Get_Char_Index(face, character) != 0)
            return face;
    }
    return nullptr;
}

// Walks the names in order and returns the first face that has the character. A name that carries
// its style is tried whole, then split: "Arial Bold Italic" with style 0 loses " Bold" to become
// "Arial Italic" with style 1, then " Italic" to become "Arial" with style 3.
FT_Face FindInNames(FontImpl& font, const dynamic_array<core::string>& names, int32_t style, uint32_t character)
{
    for (const core::string& name : names)
    {
        if (FT_Face f = FaceWithCharacter(font, FaceKeyView{name.c_str(), style}, character))
            return f;
        if (name.find(" Bold") == core::string::npos && name.find(" Italic") == core::string::npos)
            continue;
        core::string stripped(name);
        int32_t strippedStyle = style;
        bool changed = false;
        for (const auto& [suffix, bit] : {std::pair<const char*, int32_t>{" Bold", 1}, {" Italic", 2}})
        {
            const size_t at = stripped.find(suffix);
            if (at != core::string::npos)
            {
                stripped.erase(at, std::strlen(suffix));
                strippedStyle |= bit;
                changed = true;
            }
        }
        if (changed)
            if (FT_Face f = FaceWithCharacter(font, FaceKeyView{stripped.c_str(), strippedStyle}, character))
                return f;
    }
    return nullptr;
}
} // namespace

FaceCache::~FaceCache()
{
    Clear();
}

// Faces go before the blocks, because a face made from memory reads from its block for as long as
// it is open. The remembered first face is borrowed from the map, so it has to be forgotten too.
void FaceCache::Clear()
{
    for (auto& [key, face] : faces)
        if (face != nullptr)
        {
            s_FaceSizes.erase(face);
            FT_Done_Face(face);
        }
    faces.clear();
    blocks.clear();
    firstNameFace = nullptr;
}

void InitializeDynamicFonts()
{
    if (s_FallbackNames == nullptr)
        s_FallbackNames = new std::vector<core::string>();
    if (s_Library == nullptr && CreateFreeTypeLibrary(s_Library, GetEngineFreeTypeMemory()) != 0)
    {
        s_Library = nullptr;
        ErrorString("Could not initialize FreeType");
    }
    RegisterFieldRename("CharacterInfo", "width", "advance");
}

void CleanupDynamicFonts()
{
    // Faces of fonts still alive belong to their library: close them first.
    for (Font* font : Font::GetLoadedFonts())
        if (font->GetImpl() != nullptr && font->GetImpl()->m_FaceCache != nullptr)
            font->GetImpl()->m_FaceCache->Clear();
    // Comes after the caches gave up their references and before the library goes, as FT_Done_Face
    // needs the library alive.
    ReleaseSystemFaces();
    // The scratch pixels were allocated through the library's memory, so they are freed while it
    // still exists.
    if (s_ScratchMade && s_Library != nullptr)
        FT_Bitmap_Done(s_Library, &s_Scratch);
    s_ScratchMade = false;
    if (s_Library != nullptr)
        DestroyFreeTypeLibrary(s_Library);
    s_Library = nullptr;
    ResetSystemFontTable();
    delete s_FallbackNames;
    s_FallbackNames = nullptr;
}

// Drops what is known about installed fonts, including the missing marks; the next lookup
// enumerates them again. Open faces are not touched, as they are held in other maps.
void ResetSystemFontTable()
{
    delete s_SystemFonts;
    s_SystemFonts = nullptr;
    delete s_ScannedFiles;
    s_ScannedFiles = nullptr;
}

FT_LibraryRec_* GetDynamicFontLibrary()
{
    return s_Library;
}

// Filled on the first call and kept until CleanupDynamicFonts, which ends the life of the returned
// reference. The order is the search order, with "LastResort" at the end so that it is reached
// only when the others lack the character.
const std::vector<core::string>& GetFallbackFontNames()
{
    if (s_FallbackNames == nullptr)
        s_FallbackNames = new std::vector<core::string>();
    if (s_FallbackNames->empty())
    {
        for (const char* n : {"Arial", "Arial Unicode MS", "Helvetica Neue", "Microsoft Sans Serif", "Microsoft YaHei",
                 "Malgun Gothic", "Gulim", "MS Gothic", "Nirmala UI"})
            s_FallbackNames->push_back(core::string(n));
        for (const char** p = GetPlatformFallbackFontNames(); p != nullptr && *p != nullptr; ++p)
            s_FallbackNames->push_back(core::string(*p));
        s_FallbackNames->push_back(core::string("LastResort"));
    }
    return *s_FallbackNames;
}

// Searches the font's names, then its fallback fonts, then the fallback name list, and returns a
// borrowed face or null. The glyph index is filled in only by the shortcut for the first name; 0
// with a face returned means that the caller must look it up.
FT_FaceRec_* FindFaceForCharacter(FontImpl& font, int32_t style, uint32_t character, uint32_t* glyphIndex)
{
    if (glyphIndex != nullptr)
        *glyphIndex = 0;
    if (s_Library == nullptr)
        return nullptr;
    FaceCache& cache = *font.m_FaceCache;
    const bool named = !font.m_FontNames.empty();
    // The shortcut holds only for the same style and the same first name. The name is compared
    // because LoadFontFromData can insert a new one at the front.
    if (cache.firstNameFace != nullptr && named && cache.firstNameStyle == style && cache.firstName == font.m_FontNames[0])
        if (const FT_UInt index = FT_Get_Char_Index(cache.firstNameFace, character); index != 0)
        {
            if (glyphIndex != nullptr)
                *glyphIndex = index;
            return cache.firstNameFace;
        }
    if (FT_Face f = FindInNames(font, font.m_FontNames, style, character))
    {
        // Remembered only when it is the first name's own face at this style: the
        // first face the walk tries, which no later change of the cache replaces.
        if (named)
        {
            auto own = cache.faces.find(FaceKeyView{font.m_FontNames[0].c_str(), style});
            if (own != cache.faces.end() && own->second == f)
            {
                cache.firstNameFace = f;
                cache.firstNameStyle = style;
                cache.firstName = font.m_FontNames[0];
            }
        }
        return f;
    }
    // The font's own fallback fonts, by their own names: their faces are in their
    // own caches (a packed font's face is made from its data), never under ours.
    for (const PPtr<Font>& fallback : font.m_FallbackFonts)
    {
        Font* f = fallback;
        FontImpl* impl = f != nullptr ? f->GetImpl() : nullptr;
        if (impl == nullptr || impl == &font)
            continue;
        // A packed fallback font may not have been used yet, and its family name and face exist
        // only after this call. It returns at once when its cache already has faces.
        impl->LoadFontFromData();
        if (FT_Face face = FindInNames(*impl, impl->m_FontNames, style, character))
            return face;
    }
    // These faces are opened into the asking font's cache, so later characters find them there.
    for (const core::string& name : GetFallbackFontNames())
        if (FT_Face f = FaceWithCharacter(font, FaceKeyView{name.c_str(), style}, character))
            return f;
    return nullptr;
}

// Gives the glyph's bitmap, or null with the reason in the outputs: waiting set to true means that
// size and metrics are ready and DrawWaitingGlyph will draw; a non-zero advance without waiting is
// a glyph with no pixels, such as a space. The rectangle and advance are divided by scale, so they
// are in unscaled units. Returned pixels belong to the face or the scratch bitmap and must be
// copied before the next glyph.
const uint8_t* RenderGlyph(FontImpl& font, int32_t& width, int32_t& rows, int32_t& pitch, Rectf& vert,
    float& advance, uint32_t character, int32_t size, float scale, int32_t style, bool* waiting)
{
    s_Waiting = nullptr;
    if (waiting != nullptr)
        *waiting = false;
    width = rows = pitch = 0;
    vert = Rectf();
    advance = 0.0f;
    if (size == 0)
        size = font.GetOwner().m_FontSize;
    // Size 16 at scale 2 gives 32 pixels. The checks below are written as negations so that a NaN
    // fails them as well.
    const float pixels = float(size) * scale;
    // Beyond this a single glyph would not fit the largest font texture.
    if (!(pixels > 0.0f) || pixels > 4096.0f || !(scale > 0.0f))
        return nullptr;
    uint32_t knownIndex = 0;
    FT_Face face = FindFaceForCharacter(font, style, character, &knownIndex);
    if (face == nullptr)
    {
        Font* defaultFont = GetDefaultFont();
        if (defaultFont != nullptr && defaultFont->GetImpl() != nullptr && defaultFont->GetImpl() != &font)
            face = FindFaceForCharacter(*defaultFont->GetImpl(), style, character, &knownIndex);
    }
    if (face == nullptr)
        return nullptr;

    FT_Matrix matrix = {0x10000, 0, 0, 0x10000};
    // 0x4000 is a quarter in 16.16 fixed point: a point 20 pixels above the baseline moves 5
    // pixels to the right. A face that is italic already is not slanted again.
    if ((style & 2) && !(face->style_flags & FT_STYLE_FLAG_ITALIC))
        matrix.xy = 0x4000;
    // Set on each call, even when it is the identity, because the face keeps its transform and may
    // be shared: a slant from an earlier glyph would carry over.
    FT_Set_Transform(face, &matrix, nullptr);
    // Setting a size recomputes the face's scaled metrics: only when it changes.
    const FT_F26Dot6 charSize = FT_F26Dot6(pixels * 64.0f);
    FaceSize& current = s_FaceSizes[face];
    if (current.charSize != charSize)
    {
        if (FT_Set_Char_Size(face, 0, charSize, 72, 72) != 0)
        {
            // The face's size is uncertain after a failure, so the next call must set it again.
            current.charSize = -1;
            return nullptr;
        }
        current.charSize = charSize;
    }
    // The index from the shortcut saves a second character map lookup.
    const FT_UInt index = knownIndex != 0 ? FT_UInt(knownIndex) : FT_Get_Char_Index(face, character);
    if (index == 0)
        return nullptr;
    FT_Int32 flags = FT_LOAD_NO_HINTING;
    switch (font.m_FontRenderingMode)
    {
        case 0: flags = FT_LOAD_NO_HINTING; break;
        case 1: flags = FT_LOAD_DEFAULT; break;
        case 2: flags = FT_LOAD_TARGET_MONO; break;
        case 3: flags = FT_LOAD_NO_HINTING; break;
        default: ErrorString("Unknown font rendering mode."); break;
    }
    // Thickening works on finished pixels, so such a glyph cannot wait as an outline.
    const bool emboldened = (style & 1) && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    // An antialiased outline may wait to be drawn straight into its place.
    const bool mayWait = waiting != nullptr && !emboldened && FT_LOAD_TARGET_MODE(flags) == FT_RENDER_MODE_NORMAL &&
                         SmoothRendersOutlines();
    // Otherwise it is rendered by the load (in the mode the flags target; bitmap
    // glyphs stay as they are). Either way no glyph beyond the largest font
    // texture is rendered: a damaged outline or metrics table can ask for a
    // bitmap of hundreds of megabytes.
    FT_GlyphSlot slot = face->glyph;
    if (!mayWait && LoadGlyphWithinBitmapBound(face, index, flags | FT_LOAD_RENDER, kLargestGlyphBitmap) != 0)
        return nullptr;
    if (mayWait && (FT_Load_Glyph(face, index, flags) != 0 || GlyphBitmapBeyond(slot, kLargestGlyphBitmap)))
        return nullptr;
    if (mayWait)
    {
        // The load has set the bitmap's size and place as the renderer will.
        const FT_Bitmap& b = slot->bitmap;
        const int64_t left = slot->bitmap_left, top = slot->bitmap_top;
        // Not stored turned, not drawn with overlap oversampling, and inside the
        // range the renderer accepts: drawn later; any other is rendered now.
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && !(slot->outline.flags & FT_OUTLINE_OVERLAP) &&
            b.pixel_mode == FT_PIXEL_MODE_GRAY && b.width > 0 && b.rows >= b.width && left >= -0x8000 &&
            left + int64_t(b.width) <= 0x7FFF && top <= 0x7FFF && top - int64_t(b.rows) >= -0x8000)
        {
            width = int32_t(b.width);
            rows = int32_t(b.rows);
            pitch = width;
            // The rectangle starts at the top edge and has a negative height, as rows run
            // downwards. With left 2, top 20, width 10, 24 rows and scale 2 it is (1, 10, 5, -12).
            vert = Rectf(float(left) / scale, float(top) / scale, float(width) / scale, -(float(rows) / scale));
            advance = (float(slot->metrics.horiAdvance) / 64.0f) / scale;
            s_Waiting = slot;
            *waiting = true;
            return nullptr;
        }
        // A glyph stored as a bitmap has its pixels already; only an outline still needs drawing.
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            return nullptr;
    }

    int32_t embolden = 0;
    if (emboldened)
    {
        // One pixel at least, growing with size: 32 pixels gives 1, 110 gives 2. The factor 64
        // turns it into the 26.6 units FreeType expects.
        embolden = int32_t(std::max(pixels / 55.0f, 1.0f));
        FT_Bitmap_Embolden(s_Library, &slot->bitmap, embolden * 64, embolden * 64);
    }
    const FT_Bitmap* bitmap = &slot->bitmap;
    // The caller gets one byte per pixel from 0 to 255, so one-bit and other formats are
    // converted, with rows padded to a multiple of 4 bytes.
    if (bitmap->pixel_mode != FT_PIXEL_MODE_GRAY || bitmap->num_grays != 256)
    {
        if (!s_ScratchMade)
        {
            FT_Bitmap_Init(&s_Scratch);
            s_ScratchMade = true;
        }
        if (FT_Bitmap_Convert(s_Library, bitmap, &s_Scratch, 4) != 0)
            return nullptr;
        const int levels = s_Scratch.num_grays;
        if (levels != 256 && levels > 1)
        {
            // Stretches the levels to the full range: with 2 levels the factor is 255, so 1
            // becomes 255; with 16 it is 17, so 15 becomes 255.
            const float k = 255.0f / float(levels - 1);
            for (unsigned r = 0; r < s_Scratch.rows; ++r)
            {
                uint8_t* row = s_Scratch.buffer + size_t(r) * size_t(std::abs(s_Scratch.pitch));
                for (unsigned c = 0; c < s_Scratch.width; ++c)
                    row[c] = uint8_t(std::min(255.0f, k * row[c]));
            }
        }
        bitmap = &s_Scratch;
    }
    width = int32_t(bitmap->width);
    rows = int32_t(bitmap->rows);
    pitch = int32_t(std::abs(bitmap->pitch));
    // The top edge rises by the thickening, because FreeType adds the extra rows above the glyph
    // and leaves its lower-left corner in place.
    vert = Rectf(float(slot->bitmap_left) / scale, float(embolden + slot->bitmap_top) / scale, float(width) / scale,
        -(float(rows) / scale));
    advance = (float(slot->metrics.horiAdvance) / 64.0f) / scale;
    if (width * rows == 0)
        return nullptr;
    return bitmap->buffer;
}

// Draws the outline left by the last RenderGlyph call, into the caller's memory or, when target is
// null, into the glyph slot's own bitmap. The target needs as many rows as RenderGlyph reported,
// each targetPitch bytes apart. Null means that nothing was waiting or that drawing failed.
const uint8_t* DrawWaitingGlyph(uint8_t* target, int32_t targetPitch, int32_t& pitch)
{
    FT_GlyphSlot slot = s_Waiting;
    // Cleared before any exit, so a waiting glyph can be taken once only.
    s_Waiting = nullptr;
    pitch = 0;
    if (slot == nullptr || slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    if (target == nullptr)
    {
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 || slot->bitmap.buffer == nullptr)
            return nullptr;
        pitch = std::abs(slot->bitmap.pitch);
        return slot->bitmap.buffer;
    }
    // What FreeType's renderer does with its own bitmap, on the caller's rows:
    // the outline moved so that the bitmap's lower-left corner is the origin,
    // then drawn with antialiasing.
    FT_Bitmap map;
    FT_Bitmap_Init(&map);
    map.rows = slot->bitmap.rows;
    map.width = slot->bitmap.width;
    // A positive pitch tells FreeType that the first row in memory is the top one.
    map.pitch = targetPitch;
    map.buffer = target;
    map.pixel_mode = FT_PIXEL_MODE_GRAY;
    map.num_grays = 256;
    // In 26.6 units. With left 2, top 20 and 24 rows the bottom edge lies at -4, so the outline
    // moves by -128 and 256, that is 2 pixels left and 4 up.
    const FT_Pos dx = -64 * FT_Pos(slot->bitmap_left), dy = 64 * (FT_Pos(map.rows) - FT_Pos(slot->bitmap_top));
    FT_Outline_Translate(&slot->outline, dx, dy);
    FT_Raster_Params params;
    std::memset(&params, 0, sizeof(params));
    params.target = &map;
    params.source = &slot->outline;
    params.flags = FT_RASTER_FLAG_AA;
    const FT_Error error = FT_Outline_Render(s_Library, &slot->outline, &params);
    // Undone before the error is looked at, so the slot keeps its original outline either way.
    FT_Outline_Translate(&slot->outline, -dx, -dy);
    if (error != 0)
        return nullptr;
    pitch = targetPitch;
    return target;
}

// Takes ascent and line spacing from the first name whose plain face opens and accepts the size.
// When none does, it returns false and leaves both outputs as they were.
bool GetFaceMetrics(FontImpl& font, const dynamic_array<core::string>& names, int32_t size, float& ascent,
    float& lineSpacing)
{
    for (const core::string& name : names)
    {
        FT_Face face = s_Library != nullptr ? GetFace(font, FaceKeyView{name.c_str(), 0}) : nullptr;
        if (face == nullptr)
            continue;
        // The size is about to change without RenderGlyph knowing, so its record is dropped and
        // the next glyph sets its own size again.
        s_FaceSizes.erase(face);
        if (size <= 0 || FT_Set_Pixel_Sizes(face, FT_UInt(std::min(size, 500)), 0) != 0 || face->units_per_EM == 0)
            continue;
        // Font units to pixels: at 16 pixels with 2048 units per em the factor is 1/128, so an
        // ascender of 1536 gives 12.
        const float perEm = float(face->size->metrics.y_ppem) / float(face->units_per_EM);
        ascent = float(face->ascender) * perEm;
        lineSpacing = float(face->height) * perEm;
        return true;
    }
    return false;
}

// Opens the font's packed data, puts its family name first and works out the ascent and line
// spacing. It does nothing once the cache has any entry, so it has to run before a lookup stores
// an installed face there.
void FontImpl::LoadFontFromData()
{
    if (!IsDynamic() || m_FontData.empty() || !m_FaceCache->faces.empty() || s_Library == nullptr)
        return;
    m_FaceCache->blocks.emplace_back(kMemFont);
    dynamic_array<uint8_t>& block = m_FaceCache->blocks.back();
    // FreeType reads a memory face from the caller's buffer without copying it, so the bytes go
    // into a block that the cache keeps as long as the face.
    block.assign(m_FontData.begin(), m_FontData.end());
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(s_Library, block.data(), FT_Long(block.size()), 0, &face) != 0 || face == nullptr)
    {
        m_FaceCache->blocks.pop_back();
        ErrorString("Failed to load font from memory");
    }
    else
    {
        const char* family = face->family_name != nullptr ? face->family_name : "Unreadeable font name.";
        // First place makes the packed face the first one tried, ahead of installed fonts with the
        // other names.
        if (m_FontNames.empty() || m_FontNames[0] != family)
            m_FontNames.insert(m_FontNames.begin(), core::string(family));
        const int32_t style = StyleFromFace(face);
        m_FaceCache->faces[Key(family, style)] = face;
        if (style != 0)
        {
            // Data holding only a bold face would not answer a plain request, so it is entered
            // under style 0 too. This is a second face over the same block, not the same pointer
            // twice, because Clear releases each entry.
            FT_Face plain = nullptr;
            if (FT_New_Memory_Face(s_Library, block.data(), FT_Long(block.size()), 0, &plain) == 0)
                m_FaceCache->faces[Key(family, 0)] = plain;
        }
    }
    // Zero stands for not measured yet. The packed face is in the cache by now, so measuring by
    // name finds it first; after that come the fallback names, and then the default font's own
    // values.
    if (m_Ascent == 0.0f)
    {
        const int32_t size = GetOwner().m_FontSize;
        if (!GetFaceMetrics(*this, m_FontNames, size, m_Ascent, GetOwner().m_LineSpacing))
        {
            dynamic_array<core::string> fallback(kMemTempAlloc);
            for (const core::string& n : GetFallbackFontNames())
                fallback.push_back(n);
            if (!GetFaceMetrics(*this, fallback, size, m_Ascent, GetOwner().m_LineSpacing))
            {
                Font* defaultFont = GetDefaultFont();
                if (defaultFont != nullptr && defaultFont != &GetOwner() && defaultFont->GetImpl() != nullptr)
                {
                    m_Ascent = defaultFont->GetImpl()->m_Ascent;
                    GetOwner().m_LineSpacing = defaultFont->m_LineSpacing;
                }
            }
        }
    }
}

// A font without a cached script object has nothing to notify, and none is created for it.
// Exceptions from the managed call are set to be logged against the font's instance ID.
void NotifyFontScripts(Font& font)
{
    ScriptingObjectPtr wrapper = font.GetCachedScriptingObject();
    if (wrapper == nullptr)
        return;
    const sr::Method* method = FindManagedMethodByName("SedgeEngine.TextRenderingModule.dll", "SedgeEngine", "Font",
        "InvokeTextureRebuilt_Internal");
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.AddObject(wrapper);
    invocation.SetLogException(true, font.GetInstanceID());
    invocation.Invoke();
}
} // namespace TextRendering
