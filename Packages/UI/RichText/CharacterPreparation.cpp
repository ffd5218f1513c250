// The step between parsing and layout: every parsed code point is resolved to
// a glyph of a font asset or a sprite through the chain of fallbacks, given a
// material, and counted per material; then the character records and the
// first mesh's buffers are sized for the pass.
#include <algorithm>
#include <iterator>
#include <string>

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/CharacterFinder.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/FrameworkAdapters.h"
#include "Packages/UI/RichText/MaterialManager.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "Packages/UI/RichText/TextUnicode.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace RichText
{
namespace
{
// U+25A1, a white square, stands in for an unresolved character when the settings name no
// replacement.
constexpr uint32_t kMissingGlyph = 0x25A1;
constexpr uint32_t kZeroWidthSpace = 0x200B;

// Quads to allocate for n characters, with room to grow: 1000 gives 1024, 1024 gives 2048, and
// 1025 gives 1281. The + 1 keeps the result above n at an exact power of two; past 1024 a fixed
// margin replaces doubling.
int32_t QuadsFor(int32_t n) { return n <= 1024 ? SedgeEngine::Mathf::NextPowerOfTwo(n + 1) : n + 256; }

bool HasEntries(System::Collections::Generic::List<Weft_FontAsset*>* list) { return list != nullptr && list->get_Count() > 0; }
}  // namespace

// Walks the code points up to a zero or the end of the array, lets parseTag consume markup, and
// writes one record per character or sprite. Returns the number of records, which can be lower
// than the number of code points. The active style, font and material are component state that
// tags change as the walk goes on, so the setup below must come before the loop. Unresolved code
// points are replaced in the caller's array too.
int32_t Weft_Text::recordCharacters(sr::Array<Weft_SourceCodePoint>* codePoints)
{
    recordedCharacterCount = 0;
    boldInEffect = rawTextActive = inLayoutWalk = false;
    // Without a font asset and its material there is nothing to resolve characters with.
    if (fontAsset == nullptr || !SedgeEngine::Object::op_Implicit(fontAsset->material))
        return 0;
    activeStyle = fontStyle;
    // The bold style forces weight 700, whatever weight the component is set to.
    activeFontWeight = (activeStyle & kStyleBold) != 0 ? 700 : fontWeight;
    weightStack.setBase(activeFontWeight);
    activeFontAsset = fontAsset;
    activeMaterial = SedgeEngine::Object::op_Implicit(sharedMaterialValue) ? sharedMaterialValue : fontAsset->material;
    activeMaterialIndex = 0;
    // Material slots are handed out afresh on each pass. Slot 0 is the component's own font and
    // material, and its count sizes the first mesh at the end.
    materialIndexByKey->Clear();
    (*materialReferences)[0] = MaterialReference::make(0, fontAsset, nullptr, activeMaterial, padding);
    MaterialReference::addFontEntry(activeMaterial, fontAsset, materialReferences, materialIndexByKey);
    materialStack.setBase((*materialReferences)[0]);
    // Counts from the previous pass would otherwise be added to, causing oversized meshes and
    // early material splits.
    for (MaterialReference& r : *materialReferences)
        r.useCount = 0;
    Weft_TextInfo* info = textInfo();
    elementKind = 0;

    spriteCount = 0;
    int32_t splitsUsed = 0;
    Weft_Settings* settings = Weft_Settings::getSettings();

    // Makes room for the record at recordedCharacterCount and returns a pointer into the array.
    // Growing may replace the array, so fetch the pointer again after anything that can add
    // records, and do not keep it across turns.
    auto ensureRecord = [&]() {
        if (info->characterInfo == nullptr || info->characterInfo->get_Length() <= recordedCharacterCount)
        {
            if (info->characterInfo == nullptr)
                info->characterInfo = sr::Array<Weft_CharacterInfo>::New(8);
            resizeArray(info->characterInfo, recordedCharacterCount + 1, true);
        }
        return &(*info->characterInfo)[recordedCharacterCount];
    };
    // Appends one sprite record and advances both counts. It copies activeMaterialIndex, so the
    // caller must set the sprite's material slot and raise its useCount first. An index outside
    // the sprite list gives a record with a null textElement.
    auto recordSprite = [&](Weft_SpriteAsset* asset, int32_t index, int32_t code, int32_t sourceIndex, int32_t sourceLength) {
        Weft_CharacterInfo& c = *ensureRecord();
        c.elementKind = 1;
        c.character = static_cast<char16_t>(code);
        c.spriteIndex = index;
        c.fontAsset = activeFontAsset;
        c.spriteAsset = asset;
        auto* sprites = asset->characters();
        c.textElement = sprites != nullptr && index >= 0 && index < sprites->get_Count() ? sprites->get_Item(index) : nullptr;
        c.materialIndex = activeMaterialIndex;
        c.sourceIndex = sourceIndex;
        c.sourceLength = sourceLength;
        ++spriteCount;
        ++recordedCharacterCount;
    };

    // The same few characters come back all through a text: the look-up of an ASCII one is kept
    // while the asset, style and weight it was made for stay in effect (found ones only).
    struct AsciiHit
    {
        Weft_Character* character = nullptr;
        Weft_FontAsset* holder = nullptr;
        bool typeface = false;
    };
    AsciiHit hits[128];
    // Starts null while the cache is used only with a non-null asset, so the first ASCII character
    // sets up all three keys.
    Weft_FontAsset* hitsAsset = nullptr;
    int32_t hitsStyle = -1, hitsWeight = -1;

    const int32_t length = codePoints == nullptr ? 0 : codePoints->get_Length();
    for (int32_t i = 0; i < length && (*codePoints)[i].codePoint != 0; ++i)
    {
        ensureRecord();
        Weft_SourceCodePoint& point = (*codePoints)[i];
        if (point.codePoint == '<' && markupEnabled)
        {
            // A sprite tag moves the active slot for one record only, so the slot before the tag
            // is kept to go back to.
            const int32_t indexBefore = activeMaterialIndex;
            int32_t end = i;
            // When parseTag refuses the text, the '<' falls through and is recorded as an ordinary
            // character.
            if (parseTag(codePoints, i + 1, end))
            {
                const int32_t sourceStart = point.sourceIndex;
                // Continues from the last code point of the tag; the loop's increment then steps
                // past it.
                i = end;
                // Stays set for the rest of the pass, so it tells whether a tag left bold on at
                // some point, even if a later tag ends it.
                if ((activeStyle & kStyleBold) != 0)
                    boldInEffect = true;
                if (elementKind == 1)
                {
                    ++(*materialReferences)[activeMaterialIndex].useCount;
                    // A sprite named by a tag has no code point of its own, so it gets one from
                    // the private use area: index 5 is recorded as 0xE005. The source length spans
                    // the whole tag: from source index 10 to 19 it is 10.
                    recordSprite(activeSpriteAsset, taggedSpriteIndex, 0xE000 + taggedSpriteIndex, sourceStart, (*codePoints)[end].sourceIndex - sourceStart + 1);
                    (*info->characterInfo)[recordedCharacterCount - 1].materialIndex = activeMaterialIndex;
                    // Back to plain text; otherwise the next tag, whatever it is, would record the
                    // sprite again.
                    elementKind = 0;
                    activeMaterialIndex = indexBefore;
                }
                continue;
            }
        }
        // A fallback font applies to a single character, so the state is saved here and put back
        // after the record is written.
        Weft_FontAsset* savedFont = activeFontAsset;
        Material* savedMaterial = activeMaterial;
        const int32_t savedIndex = activeMaterialIndex;
        uint32_t code = static_cast<uint32_t>(point.codePoint);
        // Case styles act before the look-up, so the glyph searched for is that of the mapped
        // letter. Upper case and small caps win over lower case when both are set.
        if ((activeStyle & (kStyleUpperCase | kStyleSmallCaps)) != 0)
            code = Unicode::UpperOf(code);
        else if ((activeStyle & kStyleLowerCase) != 0)
            code = Unicode::LowerOf(code);

        bool typeface = false;
        Weft_FontAsset* holder = nullptr;
        Weft_Character* character = nullptr;
        if (activeFontAsset != nullptr && code < 128)
        {
            if (activeFontAsset != hitsAsset || activeStyle != hitsStyle || activeFontWeight != hitsWeight)
            {
                std::fill(std::begin(hits), std::end(hits), AsciiHit{});
                hitsAsset = activeFontAsset;
                hitsStyle = activeStyle;
                hitsWeight = activeFontWeight;
            }
            AsciiHit& hit = hits[code];
            if (hit.character == nullptr)
            {
                // Searches without fallbacks, so the answer depends only on the code, asset, style
                // and weight that the cache is keyed by.
                hit.character = Weft_CharacterFinder::findCharacter(code, activeFontAsset, false, activeStyle, activeFontWeight, hit.typeface, hit.holder);
                // A failed search can leave a typeface in holder; the entry is wiped so that it
                // does not pass for the owner of a character. Misses are therefore looked up again
                // each time.
                if (hit.character == nullptr)
                    hit = AsciiHit{};
            }
            character = hit.character;
            holder = hit.holder;
            typeface = hit.typeface;
        }
        else if (activeFontAsset != nullptr)
            character = Weft_CharacterFinder::findCharacter(code, activeFontAsset, false, activeStyle, activeFontWeight, typeface, holder);
        Weft_SpriteAsset* spriteHolder = nullptr;
        int32_t spriteIndex = -1;
        // From here each source is tried only if the earlier ones found nothing: the active font's
        // fallbacks, the text's sprites, the global fallback fonts, the default font, the default
        // sprites. The order decides what is shown: a code point held by both the text's sprite
        // asset and a global fallback font becomes a sprite.
        if (character == nullptr && activeFontAsset != nullptr && HasEntries(activeFontAsset->fallbacks))
            character = Weft_CharacterFinder::findCharacterInList(code, activeFontAsset->fallbacks, true, activeStyle, activeFontWeight, typeface, holder);
        if (character == nullptr && spriteAsset != nullptr)
            spriteHolder = Weft_SpriteAsset::findSpriteByCodePoint(spriteAsset, code, true, spriteIndex);
        if (character == nullptr && spriteIndex < 0 && settings != nullptr && HasEntries(settings->globalFallbackFonts))
            character = Weft_CharacterFinder::findCharacterInList(code, settings->globalFallbackFonts, true, activeStyle, activeFontWeight, typeface, holder);
        if (character == nullptr && spriteIndex < 0 && settings != nullptr && settings->defaultFont != nullptr)
            character = Weft_CharacterFinder::findCharacter(code, settings->defaultFont, true, activeStyle, activeFontWeight, typeface, holder);
        if (character == nullptr && spriteIndex < 0 && settings != nullptr && settings->defaultSprites != nullptr)
            spriteHolder = Weft_SpriteAsset::findSpriteByCodePoint(settings->defaultSprites, code, true, spriteIndex);
        if (character == nullptr && spriteIndex < 0)
        {
            // Kept for the warning, since code is overwritten by the replacement.
            const uint32_t lookedUp = code;
            const int32_t missing = settings != nullptr ? Weft_Settings::missingGlyphCodePoint() : 0;
            code = missing != 0 ? static_cast<uint32_t>(missing) : kMissingGlyph;
            if (activeFontAsset != nullptr)
                character = Weft_CharacterFinder::findCharacter(code, activeFontAsset, true, activeStyle, activeFontWeight, typeface, holder);
            if (character == nullptr && settings != nullptr && HasEntries(settings->globalFallbackFonts))
                character = Weft_CharacterFinder::findCharacterInList(code, settings->globalFallbackFonts, true, activeStyle, activeFontWeight, typeface, holder);
            if (character == nullptr && settings != nullptr && settings->defaultFont != nullptr)
                character = Weft_CharacterFinder::findCharacter(code, settings->defaultFont, true, activeStyle, activeFontWeight, typeface, holder);
            if (character == nullptr)
            {
                // Last resort when not even the replacement has a glyph: a space. The warning is
                // logged only on this path, so a missing character that is shown as the
                // replacement stays silent. The code is printed in decimal, for example 128512 for
                // U+1F600.
                code = 0x20;
                if (activeFontAsset != nullptr)
                    character = Weft_CharacterFinder::findCharacter(code, activeFontAsset, true, activeStyle, activeFontWeight, typeface, holder);
                if (settings == nullptr || !settings->suppressWarnings)
                    SedgeEngine::Debug::LogWarning(sr::Str(("The character with code " + std::to_string(lookedUp) + " was not found in any font asset or sprite asset of the text.").c_str()), this);
            }
            // Written back so that the code-point array agrees with what was recorded.
            point.codePoint = static_cast<int32_t>(code);
        }

        if (spriteIndex >= 0 && spriteHolder != nullptr)
        {
            // Without a live material the sprite cannot be drawn, so the character gets no record
            // and the count does not advance.
            if (!SedgeEngine::Object::op_Implicit(spriteHolder->material))
                continue;
            activeMaterialIndex = MaterialReference::addSpriteEntry(spriteHolder->material, spriteHolder, materialReferences, materialIndexByKey);
            ++(*materialReferences)[activeMaterialIndex].useCount;
            recordSprite(spriteHolder, spriteIndex, static_cast<int32_t>(code), point.sourceIndex, point.sourceLength);
            // The sprite's slot holds for this record alone; the text after it returns to its own.
            activeMaterialIndex = savedIndex;
            continue;
        }

        Weft_CharacterInfo& c = *ensureRecord();
        // A weight or italic typeface is an asset of its own, so it counts as a fallback here and
        // is given its own material slot.
        const bool fallback = holder != nullptr && activeFontAsset != nullptr && holder != activeFontAsset &&
                              holder->GetInstanceID() != activeFontAsset->GetInstanceID();
        // With no active font the holder takes over and stays active, because the restore below
        // runs only for a fallback.
        if (fallback || (activeFontAsset == nullptr && holder != nullptr))
            activeFontAsset = holder;
        c.elementKind = 0;
        c.textElement = character;
        c.usesAlternativeTypeface = typeface;
        c.character = static_cast<char16_t>(code);
        c.fontAsset = activeFontAsset;
        c.spriteAsset = nullptr;
        c.sourceIndex = point.sourceIndex;
        c.sourceLength = point.sourceLength;
        if (fallback && activeFontAsset->material != nullptr)
        {
            // With matching on, the fallback's material is obtained from the active material and
            // the fallback font's own together; otherwise the fallback font's material is used as
            // it is.
            activeMaterial = settings != nullptr && settings->matchMaterialPresetForFallbacks && activeMaterial != nullptr
                                 ? Weft_MaterialManager::acquireFallbackMaterial(activeMaterial, activeFontAsset->material)
                                 : activeFontAsset->material;
            activeMaterialIndex = MaterialReference::addFontEntry(activeMaterial, activeFontAsset, materialReferences, materialIndexByKey);
        }
        // useCount counts quads, not records: "a b" makes three records but adds two, since white
        // space and zero-width spaces draw nothing.
        if (!Unicode::IsWhiteSpace(code) && code != kZeroWidthSpace && activeMaterial != nullptr)
        {
            // A full material is continued in a copy, which gets a slot and a count of its own.
            // For text in the active font the copy stays active, so the following characters go
            // straight into it.
            if ((*materialReferences)[activeMaterialIndex].useCount >= kMaxCharactersPerMaterial)
            {
                // The instances of earlier passes come back in the same order.
                if (splitMaterials == nullptr)
                    splitMaterials = sr::New<System::Collections::Generic::List<Material*>>();
                // splitsUsed starts at 0 on each pass, so a copy is created only when this pass
                // needs more than the list already holds.
                if (splitsUsed == splitMaterials->get_Count())
                    splitMaterials->Add(sr::New<Material>(activeMaterial));
                Material* split = splitMaterials->get_Item(splitsUsed++);
                activeMaterial = split;
                activeMaterialIndex = MaterialReference::addFontEntry(split, activeFontAsset, materialReferences, materialIndexByKey);
            }
            ++(*materialReferences)[activeMaterialIndex].useCount;
        }
        c.material = activeMaterial;
        c.materialIndex = activeMaterialIndex;
        (*materialReferences)[activeMaterialIndex].isFallback = fallback;
        // Undo the switch so that the next character is searched from the text's own font again.
        if (fallback)
        {
            (*materialReferences)[activeMaterialIndex].fallbackSource = savedMaterial;
            activeFontAsset = savedFont;
            activeMaterial = savedMaterial;
            activeMaterialIndex = savedIndex;
        }
        ++recordedCharacterCount;
    }

    // A measuring pass needs only the records, so it leaves before the mesh buffers are touched.
    // The flag serves one call, and reparsePending is raised in its place.
    if (isMeasuring)
    {
        isMeasuring = false;
        reparsePending = true;
        return recordedCharacterCount;
    }
    info->spriteCount = spriteCount;
    // At least one, because the first mesh is used below even when no material was counted.
    info->materialCount = std::max(1, materialIndexByKey->get_Count());
    if (info->meshInfo->get_Length() < info->materialCount)
        resizeArray(info->meshInfo, info->materialCount, false);
    // Gives memory back once more than 256 records are spare: 1000 records shrink to 701 for 700
    // characters and to 256 for 100.
    if (info->characterInfo->get_Length() - recordedCharacterCount > 256)
        resizeArray(info->characterInfo, std::max(recordedCharacterCount + 1, 256), true);

    // The first mesh is the component's own; the components size their sub-meshes' buffers.
    Weft_MeshInfo& first = (*info->meshInfo)[0];
    // Only slot 0 counts here; characters drawn with other materials do not go into this mesh.
    const int32_t n = (*materialReferences)[0].useCount;
    const int32_t perCharacter = volumetric ? 8 : 4;
    if (first.positions == nullptr)
        first = Weft_MeshInfo(mesh(), n + 1, volumetric);
    else
    {
        const int32_t vertices = first.positions->get_Length();
        // Just past a power of two the shrunk size is the present one: copying and
        // uploading the buffers again on every layout would change nothing.
        const int32_t fitting = std::min(QuadsFor(n), Weft_MeshInfo::kMaxVertices / perCharacter);
        // Both buffers must have the target size: a flat character takes 4 vertices and 6 indices,
        // a volumetric one 8 and 36.
        const bool fits = vertices == fitting * perCharacter && first.indices != nullptr &&
            first.indices->get_Length() == fitting * (volumetric ? 36 : 6);
        // Growing is unconditional; shrinking needs permission, some text, over 1024 spare
        // vertices and a size that would change. For flat text with n = 900 in 8192 vertices, 4592
        // are spare and the target is 4096, so it shrinks. With n = 513 in 4096 vertices, 2044 are
        // spare, but 4096 is already the target, so it stays.
        if (vertices < n * perCharacter || (allowBufferShrink && n > 0 && vertices - n * perCharacter > 1024 && !fits))
            first.resize(QuadsFor(n), volumetric);
    }
    return recordedCharacterCount;
}
}  // namespace RichText
