// The skin's stored form: its styles (the GUIStyle field kind of the script
// serializer), custom styles and settings written and read back by the binary
// writer, the sequential reader and the tolerant reader, and damaged copies read safely.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/IMGUIConstants.h"
#include "Modules/IMGUI/Tests/IMGUITestSupport.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptObject.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SE = SedgeEngine;

namespace
{
// Every test starts from the skin made by Sample() and turns it into bytes with Write(). The same
// transfer code runs with a writer, a tree builder and two readers, so all of them have to agree
// on the fields and their order.
class GUISkinStored : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        gameobject_test::EnsureEngine();
        sr::Initialize();
        SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
        SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
        SE::RegisterIMGUIModule(sr::GetOrCreateImage(SE::kIMGUIModuleAssembly));
        RegisterBuildInternalCalls();
        // The settings are stored as a nested object of a listed engine module.
        SetTestAssemblies({{SE::kCoreModuleAssembly, 0}, {SE::kTextRenderingModuleAssembly, 4}, {SE::kIMGUIModuleAssembly, 4}});
        // The serializer learns the field kinds of the loaded assemblies.
        OnScriptAssembliesLoaded();
    }
    void TearDown() override
    {
        // Only Sample() sets the texture, so it is null in a test that never called it.
        if (texture != nullptr)
            DestroyObjectImmediate(texture);
        sr::RunPendingFinalizers();
    }

    // Gives the native style behind a script style. Neither pointer is checked, so the style must
    // not be null and must already have its native part.
    static ::GUIStyle& Native(SE::GUIStyle* style) { return *static_cast<::GUIStyle*>(style->m_Ptr); }

    // Fills one built-in slot and the first of two custom entries. The other slots stay empty on
    // purpose, because reading an empty slot back is part of what is tested.
    SE::GUISkin* Sample()
    {
        texture = Object::Produce<Texture2D>();
        SE::GUISkin* skin = sr::New<SE::GUISkin>();
        SE::GUIStyle* button = sr::New<SE::GUIStyle>();
        ::GUIStyle& b = Native(button);
        b.m_Name = "button";
        b.m_FixedWidth = 30;
        b.m_Margin.left = 4;
        b.m_WordWrap = true;
        b.m_Normal.textColor = ColorRGBAf(1, 0, 0, 1);
        // Stored as a reference, so the reading test compares instance IDs and needs the texture
        // alive until then.
        b.m_Normal.background = PPtr<Texture2D>(texture);
        skin->m_Styles[SE::GUISkin::kButton] = button;
        SE::GUIStyle* custom = sr::New<SE::GUIStyle>();
        Native(custom).m_Name = "My Style";
        Native(custom).m_Padding.top = 7;
        skin->m_CustomStyles = sr::Array<SE::GUIStyle*>::New(2);
        (*skin->m_CustomStyles)[0] = custom;
        skin->m_Settings->m_CursorFlashSpeed = 0.5f;
        skin->m_Settings->m_DoubleClickSelectsWord = false;
        return skin;
    }
    static std::vector<uint8_t> Write(SE::GUISkin* skin)
    {
        // The writer's buffer comes from the temporary allocator, so the bytes are copied into a
        // vector that the caller can keep.
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite writer(bytes, 0);
        TransferScriptObject(writer, skin, skin->GetClass());
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // Describes the layout that Write() produces, by running the same transfer over a builder. The
    // root name has to match the one ReadTolerant() enters.
    static void BuildTree(SE::GUISkin* skin, TypeTree& tree)
    {
        TypeTreeBuilder builder(tree, 0);
        builder.EnterField("Base", "GUISkin", nullptr, 0);
        TransferScriptObject(builder, skin, skin->GetClass());
        builder.LeaveField();
    }
    // Reads by matching fields against the tree, which must describe the stored bytes. If the root
    // can't be entered, the skin stays as it was constructed; LeaveField only pairs with a
    // successful EnterField.
    static void ReadTolerant(const TypeTree& tree, const std::vector<uint8_t>& bytes, SE::GUISkin* into)
    {
        SafeBinaryRead safe;
        safe.Init(tree.Root(), bytes.data(), bytes.size(), 0);
        if (safe.EnterField("Base", "GUISkin", nullptr, kIgnoreTypeName) > 0)
        {
            TransferScriptObject(safe, into, into->GetClass());
            safe.LeaveField();
        }
    }

    Texture2D* texture = nullptr;
};
}  // namespace

TEST_F(GUISkinStored, StylesCustomStylesAndSettingsRoundTripThroughBothReaders)
{
    SE::GUISkin* source = Sample();
    const std::vector<uint8_t> bytes = Write(source);
    TypeTree tree;
    BuildTree(source, tree);
    // The names of the top-level fields in stored order.
    std::vector<std::string> names;
    for (TypeTreeCursor c = tree.Root().FirstChild(); c; c = c.NextSibling())
        names.push_back(c.GetName());
    // Stops the test here if fewer than 23 fields exist, since index 22 is read below.
    ASSERT_GE(names.size(), 23u);
    EXPECT_EQ(names.front(), kGUISkinFontField);
    EXPECT_EQ(names[2], "m_Button");
    EXPECT_EQ(names[21], kGUISkinCustomStylesField);
    EXPECT_EQ(names[22], kGUISkinSettingsField);

    for (bool tolerant : {false, true})
    {
        SE::GUISkin* copy = sr::New<SE::GUISkin>();
        if (tolerant)
            ReadTolerant(tree, bytes, copy);
        else
        {
            SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
            TransferScriptObject(reader, copy, copy->GetClass());
            // This reader has no tree to guide it, so ending exactly at the last byte shows that
            // it took the same fields as the writer wrote. The tolerant reader has no such check.
            EXPECT_EQ(reader.GetPosition(), bytes.size());
        }
        ASSERT_NE(copy->get_button(), nullptr) << tolerant;
        const ::GUIStyle& b = Native(copy->get_button());
        EXPECT_EQ(std::string(b.m_Name.c_str()), "button");
        EXPECT_EQ(b.m_FixedWidth, 30.0f);
        EXPECT_EQ(b.m_Margin.left, 4);
        EXPECT_TRUE(b.m_WordWrap);
        EXPECT_EQ(b.m_Normal.textColor, ColorRGBAf(1, 0, 0, 1));
        EXPECT_EQ(b.m_Normal.background.GetInstanceID(), texture->GetInstanceID());
        ASSERT_NE(copy->get_box(), nullptr) << "an empty slot reads as a default style";
        // These are assertions, not expectations, because the lines after them dereference the
        // array and index into it.
        ASSERT_NE(copy->m_CustomStyles, nullptr);
        ASSERT_EQ(copy->m_CustomStyles->get_Length(), 2);
        EXPECT_EQ(Native((*copy->m_CustomStyles)[0]).m_Padding.top, 7);
        EXPECT_EQ(copy->m_Settings->m_CursorFlashSpeed, 0.5f);
        EXPECT_FALSE(copy->m_Settings->m_DoubleClickSelectsWord);
        // The custom style is found by name, whatever its case.
        copy->Apply();
        // Compares pointers: the lookup has to return the very object in the array, not an equal
        // copy.
        EXPECT_EQ(copy->FindStyle(sr::Str("my style")), (*copy->m_CustomStyles)[0]);
    }
}

TEST_F(GUISkinStored, DamagedSkinsReadSafelyAndStayUsable)
{
    SE::GUISkin* source = Sample();
    const std::vector<uint8_t> valid = Write(source);
    TypeTree tree;
    BuildTree(source, tree);
    gameobject_test::LogCapture quiet;
    // Each round passes its own number to Damage, from 4000 to 4299, and gives the same bytes to
    // both readers.
    for (uint32_t round = 0; round < 300; ++round)
    {
        const std::vector<uint8_t> bytes = storage_tests::Damage(valid, 4000 + round);
        SE::GUISkin* sequential = sr::New<SE::GUISkin>();
        SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
        TransferScriptObject(reader, sequential, sequential->GetClass());
        // Whatever lengths the damaged bytes claim, the reader's position must not pass the end of
        // the buffer.
        EXPECT_LE(reader.GetPosition(), bytes.size());
        SE::GUISkin* tolerant = sr::New<SE::GUISkin>();
        // The tree still describes the undamaged skin; only the bytes are changed.
        ReadTolerant(tree, bytes, tolerant);
        // No values are compared, since damage may alter them. What counts is that both skins can
        // still be applied and searched.
        for (SE::GUISkin* skin : {sequential, tolerant})
        {
            skin->Apply();
            skin->FindStyle(sr::Str("button"));
        }
        // Each round leaves two skins behind, 600 in all. Running the finalizers in rounds 0, 50,
        // 100 and so on keeps them from piling up until TearDown.
        if (round % 50 == 0)
            sr::RunPendingFinalizers();
    }
}

// Only the tree is renamed and the bytes stay the same, because the tolerant reader takes field
// names from the tree. The sequential reader is left out: it gets no tree, so it could not notice
// the older name.
TEST_F(GUISkinStored, CustomStylesStoredUnderTheOlderKeyAreRead)
{
    SE::GUISkin* source = Sample();
    const std::vector<uint8_t> bytes = Write(source);
    TypeTree tree;
    BuildTree(source, tree);
    // A file of an older writer names the field "customStyles".
    for (TypeTreeCursor c = tree.Root().FirstChild(); c; c = c.NextSibling())
        if (std::string(c.GetName()) == kGUISkinCustomStylesField)
            c.SetName("customStyles");
    SE::GUISkin* copy = sr::New<SE::GUISkin>();
    ReadTolerant(tree, bytes, copy);
    ASSERT_NE(copy->m_CustomStyles, nullptr);
    ASSERT_EQ(copy->m_CustomStyles->get_Length(), 2);
    // Native() dereferences the style without a check, so a missing one has to stop the test here.
    ASSERT_NE((*copy->m_CustomStyles)[0], nullptr);
    EXPECT_EQ(Native((*copy->m_CustomStyles)[0]).m_Padding.top, 7);
}
