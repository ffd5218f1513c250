/*
 * Builds the default GUI skin from the records of GameSkin.txt and hands its objects to the
 * serialized file writer. The script runtime and a temporary MonoManager come up first, because
 * the skin is a live script instance whose style slots are filled through native GUIStyle objects.
 * Texture records decode their PNG and are added to the writer at once; style records then look
 * those textures up by file name, so a texture has to stand above the styles that use it. The
 * script and the skin behaviour are added last, and only if every record succeeded. Whether or not
 * the records load, the previous MonoManager is put back at the end.
 */
#include "Tools/DataBuilder/DefaultSkinResource.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/IMGUIConstants.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/Image/ImageConversion.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptObject.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUISkin.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/DataBuilder/DataText.h"

namespace
{
namespace SE = SedgeEngine;

// The built-in style names in registration order, each with its slot in the skin.
const SE::GUISkin::Builtin kSlotOfName[SE::GUISkin::kBuiltinStyleCount] = {SE::GUISkin::kBox, SE::GUISkin::kButton,
    SE::GUISkin::kToggle, SE::GUISkin::kLabel, SE::GUISkin::kWindow, SE::GUISkin::kTextField, SE::GUISkin::kTextArea,
    SE::GUISkin::kHorizontalSlider, SE::GUISkin::kHorizontalSliderThumb, SE::GUISkin::kVerticalSlider,
    SE::GUISkin::kVerticalSliderThumb, SE::GUISkin::kHorizontalScrollbar, SE::GUISkin::kHorizontalScrollbarThumb,
    SE::GUISkin::kHorizontalScrollbarLeftButton, SE::GUISkin::kHorizontalScrollbarRightButton,
    SE::GUISkin::kVerticalScrollbar, SE::GUISkin::kVerticalScrollbarThumb, SE::GUISkin::kVerticalScrollbarUpButton,
    SE::GUISkin::kVerticalScrollbarDownButton, SE::GUISkin::kScrollView};

// Starts the runtime only if it is not already running, so a host that has started it keeps its
// own. The static flag limits module registration to once per process: a second skin build passes
// straight through to the return.
bool StartSkinScripts(std::string& error)
{
    if (!sr::IsInitialized() && !InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
    {
        error = "the script runtime did not start";
        return false;
    }
    static bool s_Registered = false;
    if (!s_Registered)
    {
        s_Registered = true;
        SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
        SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
        SE::RegisterIMGUIModule(sr::GetOrCreateImage(SE::kIMGUIModuleAssembly));
        RegisterBuildInternalCalls();
    }
    return true;
}

// Always returns false, so a caller can return it directly or put it at the end of an || chain.
// The record's own line number goes into the message.
bool Fail(std::string& error, const TextRecord& r, const std::string& what)
{
    error = "GameSkin line " + std::to_string(r.line) + ": " + what;
    return false;
}

// A missing key counts as success and leaves `out` as it was, so a style record changes only what
// it names. The other Read helpers follow the same rule, which lets the caller join them with &&.
bool ReadOffset(const TextRecord& r, const char* key, RectOffset& out, std::string& error)
{
    const std::string* text = r.Find(key);
    if (text == nullptr)
        return true;
    float v[4];
    if (!ParseFloatList(*text, v, 4))
        return Fail(error, r, std::string(key) + " is not four numbers");
    // The order is left, right, top, bottom, as in border=6,6,4,2 giving top 4 and bottom 2. The
    // casts drop fractions, so 6.9 becomes 6.
    out.left = int32_t(v[0]);
    out.right = int32_t(v[1]);
    out.top = int32_t(v[2]);
    out.bottom = int32_t(v[3]);
    return true;
}

// The text is parsed as a float whatever T is and then converted, so an integer field loses its
// fraction: 12.7 is stored as 12.
template<class T>
bool ReadNumber(const TextRecord& r, const char* key, T& out, std::string& error)
{
    const std::string* text = r.Find(key);
    if (text == nullptr)
        return true;
    float v = 0;
    if (!ParseFloatList(*text, &v, 1))
        return Fail(error, r, std::string(key) + " is not a number");
    out = T(v);
    return true;
}

// The order of the || chain matters: a missing key ends it as true before `text` is dereferenced,
// and Fail runs only when the parse has failed, its false becoming the result.
bool ReadFlag(const TextRecord& r, const char* key, bool& out, std::string& error)
{
    const std::string* text = r.Find(key);
    return text == nullptr || ParseBool(*text, out) || Fail(error, r, std::string(key) + " is not true or false");
}

// The colour is assigned only once all four components have parsed, in the order r, g, b, a; a bad
// list leaves `out` unchanged.
bool ReadColor(const TextRecord& r, const char* key, ColorRGBAf& out, std::string& error)
{
    const std::string* text = r.Find(key);
    if (text == nullptr)
        return true;
    float v[4];
    if (!ParseFloatList(*text, v, 4))
        return Fail(error, r, std::string(key) + " is not four numbers");
    out = ColorRGBAf(v[0], v[1], v[2], v[3]);
    return true;
}
}  // namespace

// Objects are appended to `made` as soon as they exist, also when the build fails later, so the
// caller can destroy whatever was reached. Textures are added to the writer along the way, so
// after a false result the writer may already hold some of them without the skin.
bool AddDefaultSkinResource(SerializedFileWriter& writer, const std::string& skinFolder, std::vector<int32_t>& made,
    std::string& error)
{
    std::vector<TextRecord> records;
    if (!ParseDataTextFile((std::filesystem::path(skinFolder) / "GameSkin.txt").c_str(), records, error))
        return false;
    // Both IDs are looked up before the runtime starts and before any manager is swapped, so a
    // plain return is enough here. Zero means the table has no such entry.
    const int64_t skinID = FindBuiltinResourceLocalID(kGUIDefaultSkinName, kClassMonoBehaviour);
    const int64_t scriptID = FindBuiltinResourceLocalID("GUISkin", kClassMonoScript);
    if (skinID == 0 || scriptID == 0)
    {
        error = "the built-in resources table has no entries for the default skin";
        return false;
    }
    if (!StartSkinScripts(error))
        return false;
    // The skin's classes are found through a scripting manager of the engine
    // modules, standing in for the process's own one while the skin is made.
    MonoManager* previous = MonoManagerInstanceOrNull();
    {
        MonoManager* manager = Object::Produce<MonoManager>();
        SetManagerInstance(kMonoManager, manager);
        dynamic_array<core::string> names;
        dynamic_array<int32_t> kinds;
        for (const char* name : {SE::kCoreModuleAssembly, SE::kTextRenderingModuleAssembly, SE::kIMGUIModuleAssembly})
        {
            names.push_back(core::string(name));
            // This compares pointers, not text, which works because the loop takes its names from
            // the same constants. The core module gets kind 0 and the other two get 4; names and
            // kinds are parallel arrays.
            kinds.push_back(name == SE::kCoreModuleAssembly ? 0 : 4);
        }
        manager->SetAssemblies(names, kinds);
        manager->AwakeFromLoad(kDefaultAwakeFromLoad);
    }
    // Runs while the temporary manager is the installed one. The same call is made again at the
    // end, once the previous manager is back in place.
    OnScriptAssembliesLoaded();

    MonoScript* script = Object::Produce<MonoScript>();
    made.push_back(script->GetInstanceID());
    script->SetName("GUISkin");
    // Class name, namespace and assembly are set before the rebuild, and both steps come before
    // SetScript below, which ties the behaviour to this script by its instance ID.
    script->SetClassIdentity("GUISkin", "SedgeEngine", SE::kIMGUIModuleAssembly);
    script->RebuildAfterReload();
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    made.push_back(behaviour->GetInstanceID());
    behaviour->Reset();
    behaviour->SetName("GameSkin");
    int32_t scriptInstanceID = script->GetInstanceID();
    behaviour->GetScriptReference().SetScript(*behaviour, scriptInstanceID, nullptr);
    // The cast is unchecked and relies on the script set just above being GUISkin. A null instance
    // does not return here: `ok` turns false, the record loop stops at its first pass and the
    // manager is still restored.
    auto* skin = static_cast<SE::GUISkin*>(behaviour->GetScriptInstance());
    bool ok = skin != nullptr;
    if (!ok)
        error = "the GUISkin script class could not be instantiated";

    // Keyed by file name as written in the record. The map does not own the textures; their IDs
    // are in `made`.
    std::map<std::string, Texture2D*> textures;
    for (const TextRecord& r : records)
    {
        // A style record that fails only clears `ok`, and the loop ends here on the next pass.
        // Leaving by break rather than return matters, since the code after the loop restores the
        // manager.
        if (!ok)
            break;
        if (r.kind == "texture")
        {
            if (r.arguments.size() != 1)
            {
                ok = Fail(error, r, "texture needs a file name");
                break;
            }
            const std::string& name = r.arguments[0];
            // The table lists textures under a prefix, so button.png is looked up as
            // GameSkin/button.png. Names with a slash are refused with the same message, which
            // keeps the files directly in the skin folder.
            const int64_t localID = FindBuiltinResourceLocalID(("GameSkin/" + name).c_str(), kClassTexture2D);
            if (localID == 0 || name.find('/') != std::string::npos)
            {
                ok = Fail(error, r, name + " has no entry in the built-in resources table");
                break;
            }
            std::FILE* file = std::fopen((std::filesystem::path(skinFolder) / name).c_str(), "rb");
            std::vector<uint8_t> bytes;
            if (file != nullptr)
            {
                uint8_t chunk[4096];
                // Reading stops once 4u << 20 = 4194304 bytes are held, which is 1024 full chunks.
                // A file that could not be opened leaves `bytes` empty.
                for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0 && bytes.size() < (4u << 20);)
                    bytes.insert(bytes.end(), chunk, chunk + n);
                std::fclose(file);
            }
            Texture2D* texture = Object::Produce<Texture2D>();
            // Recorded before the image is decoded, so the texture of an unreadable PNG is also in
            // the caller's list.
            made.push_back(texture->GetInstanceID());
            texture->Reset();
            texture->SetName(name.c_str());
            // The empty test covers a missing file as well as an empty one and keeps the decoder
            // from being called without data.
            if (bytes.empty() || !LoadImageIntoTexture(*texture, bytes.data(), bytes.size(), false))
            {
                ok = Fail(error, r, "cannot read the PNG " + name);
                break;
            }
            textures[name] = texture;
            writer.AddObject(*texture, localID);
            continue;
        }
        if (r.kind != "style")
        {
            ok = Fail(error, r, "unknown record \"" + r.kind + "\"");
            break;
        }
        // The argument count is part of the loop condition, so a record with no name or with two
        // leaves the slot at -1 and gets the same error as an unknown name. The name list and
        // kSlotOfName are matched by index and must keep the same order: a match at index 2
        // selects kToggle.
        int slot = -1;
        for (int i = 0; r.arguments.size() == 1 && i < SE::GUISkin::kBuiltinStyleCount; ++i)
            if (r.arguments[0] == kGUIBuiltinStyleNames[i])
                slot = kSlotOfName[i];
        if (slot < 0)
        {
            ok = Fail(error, r, "style needs the name of a built-in style");
            break;
        }
        // The managed style is created on first use, and its fields are written to the native
        // style behind m_Ptr. A second record for the same name edits the same object and
        // overrides only the fields it gives.
        SE::GUIStyle* style = skin->m_Styles[slot];
        if (style == nullptr)
            style = skin->m_Styles[slot] = sr::New<SE::GUIStyle>();
        ::GUIStyle& s = *static_cast<::GUIStyle*>(style->m_Ptr);
        s.m_Name = r.arguments[0].c_str();
        // Pairs each record key with the state it fills. The pointers lead into `s`, so the loop
        // below writes directly to the style.
        const struct
        {
            const char* key;
            GUIStyleState* state;
        } states[] = {{"background", &s.m_Normal}, {"hover", &s.m_Hover}, {"active", &s.m_Active}, {"focused", &s.m_Focused},
            {"on", &s.m_OnNormal}, {"onHover", &s.m_OnHover}, {"onActive", &s.m_OnActive}, {"onFocused", &s.m_OnFocused}};
        for (const auto& st : states)
            if (const std::string* file = r.Find(st.key))
            {
                auto it = textures.find(*file);
                if (it == textures.end())
                    ok = Fail(error, r, *file + " is not a texture named above");
                else
                    st.state->background = PPtr<Texture2D>(it->second);
            }
        // The present colours of the two normal states serve as defaults when a record gives no
        // text colour.
        ColorRGBAf text = s.m_Normal.textColor, onText = s.m_OnNormal.textColor;
        // The chain stops at the first field that fails, so its message is the one kept. If a
        // background was already unknown, `ok` is false and nothing more is read.
        ok = ok && ReadColor(r, "textColor", text, error) && ReadColor(r, "onTextColor", onText, error) &&
             ReadOffset(r, "border", s.m_Border, error) && ReadOffset(r, "margin", s.m_Margin, error) &&
             ReadOffset(r, "padding", s.m_Padding, error) && ReadOffset(r, "overflow", s.m_Overflow, error) &&
             ReadNumber(r, "alignment", s.m_Alignment, error) && ReadNumber(r, "fixedWidth", s.m_FixedWidth, error) &&
             ReadNumber(r, "fixedHeight", s.m_FixedHeight, error) && ReadFlag(r, "stretchWidth", s.m_StretchWidth, error) &&
             ReadFlag(r, "stretchHeight", s.m_StretchHeight, error) && ReadFlag(r, "wordWrap", s.m_WordWrap, error) &&
             ReadNumber(r, "imagePosition", s.m_ImagePosition, error) && ReadNumber(r, "clipping", s.m_TextClipping, error) &&
             ReadNumber(r, "fontSize", s.m_FontSize, error);
        if (const std::string* offset = r.Find("contentOffset"); ok && offset != nullptr)
        {
            float v[2];
            ok = ParseFloatList(*offset, v, 2) || Fail(error, r, "contentOffset is not two numbers");
            s.m_ContentOffset = Vector2f(v[0], v[1]);
        }
        // One colour serves all four off states and another all four on states. With
        // textColor=1,0,0,1 alone, normal, hover, active and focused turn red, while the on states
        // all take the colour m_OnNormal had.
        s.m_Normal.textColor = s.m_Hover.textColor = s.m_Active.textColor = s.m_Focused.textColor = text;
        s.m_OnNormal.textColor = s.m_OnHover.textColor = s.m_OnActive.textColor = s.m_OnFocused.textColor = onText;
    }
    if (ok)
    {
        writer.AddObject(*script, scriptID);
        writer.AddObject(*behaviour, skinID);
    }
    // The temporary manager's ID has to be taken before the swap, because afterwards the instance
    // getter returns the previous manager. The caller destroys it along with the other objects.
    made.push_back(MonoManagerInstanceOrNull()->GetInstanceID());
    SetManagerInstance(kMonoManager, previous);
    // With no previous manager there is nothing to load the script classes through, so the call is
    // left out.
    if (previous != nullptr)
        OnScriptAssembliesLoaded();
    return ok;
}
