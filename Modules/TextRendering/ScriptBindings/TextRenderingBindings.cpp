// The internal calls of the script-side text generator and font. The text
// generator's script object keeps the address of its NativeTextGenerator; the
// copy calls fill the script list in place, growing its array only when short.
#include "Modules/TextRendering/ScriptBindings/TextRenderingBindings.h"

#include <algorithm>
#include <cstring>

#include "Bindings/ScriptingClasses/TextRenderingScriptingClasses.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/GUIText.h"
#include "Modules/TextRendering/Public/TextMesh.h"
#include "Modules/TextRendering/ScriptTextGenerator.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

namespace
{
using TextRendering::NativeTextGenerator;

// Resolves the script object to the NativeTextGenerator whose address it keeps. The reference
// stays good only until Internal_Destroy deletes that generator, so callers use it within the one
// call and do not store it.
NativeTextGenerator& GeneratorOrRaise(ScriptingObjectPtr self)
{
    return OwnedValueOrRaise<NativeTextGenerator>(self);
}

// Clamping comes first because converting a float outside the byte's range is undefined. Adding
// 0.5 before the cast rounds to nearest: 0.5 becomes 127.5, then 128, while 1.0 becomes 255.5 and
// is cut to 255.
uint8_t ChannelToByte(float v)
{
    return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// --- SedgeEngine.TextGenerator

void* TextGenerator_Internal_Create()
{
    // Ownership passes to the script side with the raw pointer, as nothing here keeps it. A fresh
    // generator has valid false, so both counts read 0 until a population succeeds.
    return new NativeTextGenerator();
}

void TextGenerator_Internal_Destroy(void* generator)
{
    // The cast must name the type Internal_Create made: deleting through void* would not run the
    // destructor that frees the three record arrays. A null pointer is ignored by delete.
    delete static_cast<NativeTextGenerator*>(generator);
}

// Packs the flat argument list into one settings record and runs the layout with it. The results
// stay in the generator, from where the count, extents and copy calls read them afterwards.
bool TextGenerator_Populate_Internal_Injected(ScriptingObjectPtr self, System::String* text, ScriptingObjectPtr font,
    ColorRGBAf* color, int32_t fontSize, float scaleFactor, float lineSpacing, int32_t style, bool richText,
    bool resizeTextForBestFit, int32_t resizeTextMinSize, int32_t resizeTextMaxSize, int32_t verticalOverflow,
    int32_t horizontalOverflow, bool updateBounds, int32_t anchor, float extentsX, float extentsY, float pivotX,
    float pivotY, bool generateOutOfBounds, bool alignByGeometry, uint32_t* error)
{
    NativeTextGenerator& generator = GeneratorOrRaise(self);
    TextRendering::TextGenerationSettings settings;
    // No colour means opaque black, the same as the settings default. TextMesh's colour setter
    // differs: there no colour gives transparent black.
    const ColorRGBAf c = color != nullptr ? *color : ColorRGBAf(0, 0, 0, 1);
    settings.color = ColorRGBA32(ChannelToByte(c.r), ChannelToByte(c.g), ChannelToByte(c.b), ChannelToByte(c.a));
    settings.fontSize = fontSize;
    settings.scaleFactor = scaleFactor;
    settings.lineSpacing = lineSpacing;
    settings.fontStyle = style;
    settings.richText = richText;
    settings.resizeTextForBestFit = resizeTextForBestFit;
    settings.resizeTextMinSize = resizeTextMinSize;
    settings.resizeTextMaxSize = resizeTextMaxSize;
    settings.verticalOverflow = verticalOverflow;
    settings.horizontalOverflow = horizontalOverflow;
    settings.updateBounds = updateBounds;
    settings.textAnchor = anchor;
    settings.generationExtents = Vector2f(extentsX, extentsY);
    settings.pivot = Vector2f(pivotX, pivotY);
    settings.generateOutOfBounds = generateOutOfBounds;
    settings.alignByGeometry = alignByGeometry;
    // Populate writes its error through a reference, so it gets a local one. The script's pointer
    // may be null and is only written at the end.
    uint32_t errorWord = 0;
    static const uint16_t kEmpty = 0;
    // Null text is laid out as empty text: the pointer goes to a static zero unit, not null, and
    // the length is 0. The max keeps a negative length from turning into a huge size_t.
    const uint16_t* chars = text != nullptr ? reinterpret_cast<const uint16_t*>(text->Chars()) : &kEmpty;
    const size_t length = text != nullptr ? size_t(std::max(text->get_Length(), 0)) : 0;
    // A null font is not raised here. Populate answers it with false and kTextErrorNoFont, which
    // reaches the script through the error word.
    const bool valid = generator.Populate(chars, length, NativeOrNull<TextRendering::Font>(font), settings, errorWord);
    if (error != nullptr)
        *error = errorWord;
    return valid;
}

void TextGenerator_get_rectExtents_Injected(ScriptingObjectPtr self, Rectf* result)
{
    const NativeTextGenerator& generator = GeneratorOrRaise(self);
    *result = Rectf(0.0f, 0.0f, generator.extentsUsed.x, generator.extentsUsed.y);
}

int32_t TextGenerator_get_characterCount(ScriptingObjectPtr self)
{
    const NativeTextGenerator& generator = GeneratorOrRaise(self);
    // Populate clears valid at its start but leaves the old records in place when it returns early
    // for lack of a font. This test is what makes the count 0 then.
    return generator.valid ? int32_t(generator.characters.size()) : 0;
}

int32_t TextGenerator_get_lineCount(ScriptingObjectPtr self)
{
    const NativeTextGenerator& generator = GeneratorOrRaise(self);
    // Same rule as for the characters: line records from an earlier population do not count while
    // valid is false.
    return generator.valid ? int32_t(generator.lines.size()) : 0;
}

// Gives the address of an instance field inside the list object, so callers read and write the
// field directly. A missing or static field gives null, since a static one has no storage in the
// object. The caller's cast has to match the field's real type.
void* ListField(ScriptingObjectPtr list, const char* name)
{
    sr::Field* field = ManagedClassFieldByName(ManagedObjectClass(list), name);
    return field != nullptr && !field->IsStatic() ? field->Address(list) : nullptr;
}

// Copies the records to the start of the list's array (a new one of the record
// class when the old is shorter), sets the count and marks the list changed.
void FillValueList(ScriptingObjectPtr list, sr::Class* tableClass, const void* records, size_t count,
    size_t recordSize)
{
    // This is the address of the field, not the array itself, because a replacement array has to
    // be stored back into the list.
    auto** itemsSlot = static_cast<System::Array**>(ListField(list, "_items"));
    auto* size = static_cast<int32_t*>(ListField(list, "_size"));
    auto* version = static_cast<int32_t*>(ListField(list, "_version"));
    // The array and the count are required; the version field is optional and checked where it is
    // used. Nothing has been written yet, so a refused list is left as it was.
    if (itemsSlot == nullptr || size == nullptr)
        RaiseArgumentException("The list is not a list of text records");
    System::Array* items = *itemsSlot;
    // The copy below moves raw bytes, so elements of another size would be misread or overrun.
    // With no records to copy the size does not matter and is not tested.
    if (items != nullptr && count > 0 && ScriptingArrayElementSize(items) != recordSize)
        RaiseArgumentException("The list is not a list of text records");
    // A null array is replaced even for zero records. For 3 records an array of 10 is reused,
    // while one of 2 gives way to a new array of exactly 3.
    if (items == nullptr || items->m_Length < count)
    {
        // The registered record class is preferred. Without it the old array's element class
        // serves, and when there is no old array either, the call raises instead of creating an
        // untyped array.
        sr::Class* elementClass = tableClass != nullptr ? tableClass
            : items != nullptr                          ? ManagedObjectClass(items)->elementClass
                                                        : nullptr;
        if (elementClass == nullptr)
            RaiseArgumentException("Cannot unmarshal. No scripting class type for element!");
        items = NewManagedArray(elementClass, int(recordSize), count);
        *itemsSlot = items;
    }
    // memcpy needs valid pointers even for zero bytes, and an empty source may have none. Elements
    // beyond the new count keep their old bytes; the count stored next excludes them.
    if (count > 0)
        std::memcpy(items->Data(), records, count * recordSize);
    *size = int32_t(count);
    // List enumerators compare this number to notice changes, so a loop already running over the
    // list can tell that its contents were replaced.
    if (version != nullptr)
        ++*version;
}

// May be null. The copy calls test for that and pass a null record class, which makes
// FillValueList fall back on the element class of the list's own array.
const TextRenderingScriptingClasses* Classes()
{
    return PeekTextRenderingScriptingClasses();
}

void TextGenerator_GetVerticesInternal(ScriptingObjectPtr self, ScriptingObjectPtr vertices)
{
    const NativeTextGenerator& generator = GeneratorOrRaise(self);
    // Has to come before FillValueList, which asks the list for its class straight away.
    if (vertices == nullptr)
        RaiseArgumentException("The vertices list cannot be null");
    const TextRenderingScriptingClasses* classes = Classes();
    // The records are copied byte for byte, so UIVertex must keep the field order and size of the
    // script struct. Changing one side means changing the other.
    FillValueList(vertices, classes != nullptr ? classes->UIVertex : nullptr, generator.vertices.data(),
        generator.vertices.size(), sizeof(TextRendering::UIVertex));
}

void TextGenerator_GetCharactersInternal(ScriptingObjectPtr self, ScriptingObjectPtr characters)
{
    const NativeTextGenerator& generator = GeneratorOrRaise(self);
    if (characters == nullptr)
        RaiseArgumentException("The characters list cannot be null");
    const TextRenderingScriptingClasses* classes = Classes();
    // The size passed here is what FillValueList compares with the list's element size, so a list
    // of another record size is refused before any bytes move.
    FillValueList(characters, classes != nullptr ? classes->UICharInfo : nullptr, generator.characters.data(),
        generator.characters.size(), sizeof(TextRendering::UICharInfo));
}

void TextGenerator_GetLinesInternal(ScriptingObjectPtr self, ScriptingObjectPtr lines)
{
    const NativeTextGenerator& generator = GeneratorOrRaise(self);
    if (lines == nullptr)
        RaiseArgumentException("The lines list cannot be null");
    const TextRenderingScriptingClasses* classes = Classes();
    // TextLineInfo is the layout engine's own line record and is copied without conversion, so a
    // field added to it there also changes what the script has to declare.
    FillValueList(lines, classes != nullptr ? classes->UILineInfo : nullptr, generator.lines.data(),
        generator.lines.size(), sizeof(TextRendering::TextLineInfo));
}

// --- SedgeEngine.Font

ScriptingObjectPtr Font_get_material(ScriptingObjectPtr self)
{
    // The material may still be on disk (a built-in font's is): the reference loads it.
    const int32_t id = SelfOrRaise<TextRendering::Font>(self).GetMaterial();
    // An ID of 0 means the font has no material, so it is not resolved and null goes on to the
    // wrapper call.
    return ScriptingWrapperFor(id != 0 ? ResolvePPtr(id) : nullptr);
}

bool Font_get_dynamic(ScriptingObjectPtr self)
{
    return SelfOrRaise<TextRendering::Font>(self).IsDynamic();
}

int32_t Font_get_fontSize(ScriptingObjectPtr self)
{
    return SelfOrRaise<TextRendering::Font>(self).m_FontSize;
}

bool Font_HasCharacter(ScriptingObjectPtr self, int32_t character)
{
    return SelfOrRaise<TextRendering::Font>(self).HasCharacter(uint32_t(character));
}

// --- SedgeEngine.TextMesh

System::String* TextMesh_get_text(ScriptingObjectPtr self)
{
    return ScriptingStringFromCore(SelfOrRaise<TextRenderingPrivate::TextMesh>(self).GetText());
}

void TextMesh_set_text(ScriptingObjectPtr self, System::String* text)
{
    // The mesh is resolved before the text is converted, so a self that cannot be resolved raises
    // without that work.
    TextRenderingPrivate::TextMesh& mesh = SelfOrRaise<TextRenderingPrivate::TextMesh>(self);
    mesh.SetText(MarshalledString(text).ToCore());
}

void TextMesh_set_color_Injected(ScriptingObjectPtr self, ColorRGBAf* color)
{
    TextRenderingPrivate::TextMesh& mesh = SelfOrRaise<TextRenderingPrivate::TextMesh>(self);
    // Without a colour the mesh gets all four channels 0, which is transparent.
    const ColorRGBAf c = color != nullptr ? *color : ColorRGBAf(0, 0, 0, 0);
    mesh.SetColor(ColorRGBA32(ChannelToByte(c.r), ChannelToByte(c.g), ChannelToByte(c.b), ChannelToByte(c.a)));
}

// --- SedgeEngine.GUIText

void GUIText_set_text(ScriptingObjectPtr self, System::String* text)
{
    SelfOrRaise<TextRenderingPrivate::GUIText>(self).SetText(MarshalledString(text).ToCore());
}

void Font_Internal_CreateFont(ScriptingObjectPtr self, System::String* name)
{
    // The order matters: defaults first, then the wake-up that works from them, then the name. The
    // script object is attached last, so it is never bound to a half-prepared font.
    TextRendering::Font* font = Object::Produce<TextRendering::Font>();
    font->Reset();
    font->AwakeFromLoad(kDefaultAwakeFromLoad);
    font->SetName(MarshalledString(name).ToCore().c_str());
    AttachManagedWrapper(self, font);
}
}

// Each string pairs a script method with the function that serves it, so the parameters of both
// must agree in order and type. The calls ending in _Injected pass structs by pointer, such as the
// colour and the result rectangle.
void RegisterBindings_SedgeEngine_TextGenerator()
{
    AddInternalCall("SedgeEngine.TextGenerator::Internal_Create", &TextGenerator_Internal_Create);
    AddInternalCall("SedgeEngine.TextGenerator::Internal_Destroy", &TextGenerator_Internal_Destroy);
    AddInternalCall("SedgeEngine.TextGenerator::Populate_Internal_Injected", &TextGenerator_Populate_Internal_Injected);
    AddInternalCall("SedgeEngine.TextGenerator::get_rectExtents_Injected", &TextGenerator_get_rectExtents_Injected);
    AddInternalCall("SedgeEngine.TextGenerator::get_characterCount", &TextGenerator_get_characterCount);
    AddInternalCall("SedgeEngine.TextGenerator::get_lineCount", &TextGenerator_get_lineCount);
    AddInternalCall("SedgeEngine.TextGenerator::GetVerticesInternal", &TextGenerator_GetVerticesInternal);
    AddInternalCall("SedgeEngine.TextGenerator::GetCharactersInternal", &TextGenerator_GetCharactersInternal);
    AddInternalCall("SedgeEngine.TextGenerator::GetLinesInternal", &TextGenerator_GetLinesInternal);
}

void RegisterBindings_SedgeEngine_Font()
{
    AddInternalCall("SedgeEngine.Font::get_material", &Font_get_material);
    AddInternalCall("SedgeEngine.Font::get_dynamic", &Font_get_dynamic);
    AddInternalCall("SedgeEngine.Font::get_fontSize", &Font_get_fontSize);
    AddInternalCall("SedgeEngine.Font::HasCharacter", &Font_HasCharacter);
    AddInternalCall("SedgeEngine.Font::Internal_CreateFont", &Font_Internal_CreateFont);
}

// The text can be read and set, while the colour has only a setter here.
void RegisterBindings_SedgeEngine_TextMesh()
{
    AddInternalCall("SedgeEngine.TextMesh::get_text", &TextMesh_get_text);
    AddInternalCall("SedgeEngine.TextMesh::set_text", &TextMesh_set_text);
    AddInternalCall("SedgeEngine.TextMesh::set_color_Injected", &TextMesh_set_color_Injected);
}

void RegisterBindings_SedgeEngine_GUIText()
{
    AddInternalCall("SedgeEngine.GUIText::set_text", &GUIText_set_text);
}
