// Script objects filled from a remote-settings subtree through the command lists
// of their own transfer slot: lookup by name, conversions between the tree's
// kinds and the fields' types, lists, fixed buffers and the struct values.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/SedgeAnalytics/ScriptObjects/ConfigTreeRead.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCache.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/ScriptSerializationTestSupport.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

using namespace SerializeScriptTest;
namespace A = SedgeEngine::Analytics;

namespace
{
A::ConfigNode ParseTree(const std::string& json)
{
    A::AnalyticsJSON document;
    document.Parse(json.c_str());
    EXPECT_FALSE(document.HasParseError()) << json;
    A::ConfigNode node;
    A::ConvertConfigValue(document, node);
    return node;
}

class ConfigTreeReadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        StartScriptSerializationTests();
        // As the analytics module does: the slot's executors once the script classes are loaded.
        InitializeConfigTreeRead();
        GetGlobalCallbacks().scriptingRuntimeLoaded.Invoke();
    }
    static void TearDownTestSuite() { CleanupConfigTreeRead(); }

    static A::ConfigNode Tree(const std::string& json) { return ParseTree(json); }

    // An object whose fields differ from the defaults where a case leaves them.
    static Everything* Start()
    {
        Everything* e = sr::New<Everything>();
        e->i = 7;
        e->v3 = {0, 0, 9};
        e->ints = sr::Array<int32_t>::New(3);
        for (int32_t k = 0; k < 3; ++k)
            (*e->ints)[k] = 10 + k;
        e->packet.data.FixedElementField = 1;
        for (int32_t k = 0; k < 3; ++k)
            e->packet.data.rest[k] = 2 + k;
        e->s = sr::Str("kept");
        return e;
    }

    static Everything* Read(const std::string& json, uint32_t flags = 0)
    {
        Everything* e = Start();
        const A::ConfigNode tree = Tree(json);
        ReadScriptObjectFromConfigTree(tree.members, e, e->GetClass(), flags);
        return e;
    }
};
}

TEST_F(ConfigTreeReadTest, FieldsTakeTheTreesValuesByName)
{
    struct Case
    {
        const char* tree;
        // Fragments of the object's JSON form afterwards.
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Members missing from an object leave their part of the value.
        {R"({"v3": {"x": 1, "y": 2}})", {R"("v3":{"x":1.0,"y":2.0,"z":9.0})"}},
        {R"({"i": "5"})", {R"("i":0,)"}},
        {R"({"f": 2, "flag": true, "b8": 300})", {R"("f":2.0,)", R"("flag":true)", R"("b8":44)"}},
        {R"({"intList": [1, "a", 3]})", {R"("intList":[1,0,3])"}},
        // Absent: the array stays; an object where a list belongs: empty.
        {R"({})", {R"("ints":[10,11,12])", R"("i":7,)", R"("s":"kept")"}},
        {R"({"ints": {}})", {R"("ints":[])"}},
        {R"({"mask": {"m_Bits": 32}})", {R"("m_Bits":4294901792})"}},
        {R"({"mask": {"m_Bits": 4}})", {R"("m_Bits":4})"}},
        // Order does not matter, unknown members are ignored, a string is only a string.
        {R"({"unknown": 1, "s": 5, "i16": -2})", {R"("s":"")", R"("i16":-2)"}},
        {R"({"s": "text", "u64": 18000000000000000000})", {R"("s":"text")", R"("u64":18000000000000000000)"}},
        // Doubles are cut toward zero with their sign; integers reach float fields with it.
        {R"({"i": -2.7, "i64": 5.9, "d": -3, "u32": 4294967297})", {R"("i":-2,)", R"("i64":5,)", R"("d":-3.0,)", R"("u32":1,)"}},
        {R"({"i": 1e300})", {R"("i":0,)"}},
        // Row R, column C from "eRC".
        {R"({"m": {"e01": 7, "e10": 3}})", {R"("e01":7.0,)", R"("e10":3.0,)"}},
        // Red in the lowest byte of the word.
        {R"({"c32": {"rgba": 67305985}})", {R"("c32":{"r":1,"g":2,"b":3,"a":4})"}},
        // A fixed buffer takes what fits; the rest stays.
        {R"({"packet": {"data": [9, 8]}})", {R"("packet":{"data":[9,8,3,4])"}},
        {R"({"packet": {"data": [1, 2, 3, 4, 5, 6]}})", {R"("packet":{"data":[1,2,3,4])"}},
        // Nested classes and structs, in lists too; a list element that is no object reads nothing.
        {R"({"item": {"count": 3, "name": "sword"}, "inner": {"a": 4, "v": {"y": 1}}})",
            {R"("item":{"count":3,"name":"sword",)", R"("inner":{"a":4,"b":0.0,"v":{"x":0.0,"y":1.0,"z":0.0}})"}},
        {R"({"items": [{"count": 1}, 5, {"name": "b"}]})", {R"("items":[{"count":1,"name":"",)", R"({"count":0,"name":"b",)"}},
        {R"({"points": [{"x": 1}, {"z": 2}]})", {R"("points":[{"x":1.0,"y":0.0,"z":0.0},{"x":0.0,"y":0.0,"z":2.0}])"}},
        {R"({"strings": ["a", 1, "c"]})", {R"("strings":["a","","c"])"}},
        // Curves start with no keys, both infinity modes 2.
        {R"({"curve": {"m_Curve": [{"time": 0, "value": 1}, {"time": 1, "value": 3}], "m_PostInfinity": 1}})",
            {R"("m_Curve":[{"serializedVersion":"3","time":0.0,"value":1.0,)", R"("m_PreInfinity":2,"m_PostInfinity":1,)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tree);
        const std::string written = WriteJSON(Read(c.tree));
        for (const std::string& fragment : c.expected)
            EXPECT_NE(written.find(fragment), std::string::npos) << fragment << "\n in " << written;
    }
}

TEST_F(ConfigTreeReadTest, GradientKeysAreBytesAndTooFewKeysBecomeTwo)
{
    Everything* e = Read(R"({"gradient": {"key0": {"rgba": 4278190335}, "key1": {"rgba": 4278255360}, "ctime1": 30000,
        "m_NumColorKeys": 1, "m_NumAlphaKeys": 2}})");
    ASSERT_NE(e->gradient, nullptr);
    const std::string written = WriteJSON(e);
    // key0 red, opaque; one colour key becomes two, the second a copy of the first at the end.
    for (const char* fragment : {R"("key0":{"r":1.0,"g":0.0,"b":0.0,"a":1.0})", R"("key1":{"r":1.0,"g":0.0,"b":0.0,"a":1.0})",
             R"("ctime0":0,"ctime1":65535,)", R"("m_NumColorKeys":2,"m_NumAlphaKeys":2)"})
        EXPECT_NE(written.find(fragment), std::string::npos) << fragment << "\n in " << written;

    // Absent: the field keeps its gradient (null here).
    EXPECT_EQ(Read(R"({"other": 1})")->gradient, nullptr);
}

TEST_F(ConfigTreeReadTest, ReferencesNameTheInstanceWithoutFileFlag)
{
    GameObject* target = nullptr;
    {
        const char* transform[] = {"Transform"};
        target = &CreateGameObject("Target", transform, 1);
    }
    SedgeEngine::Object* wrapper = static_cast<SedgeEngine::Object*>(ScriptingWrapperFor(target));
    const std::string id = std::to_string(target->GetInstanceID());
    Everything* e = Read(R"({"target": {"m_FileID": )" + id + R"(, "m_PathID": 0}, "targets": [{"m_FileID": 0}, {"m_FileID": )" + id + "}]}");
    EXPECT_EQ(e->target, wrapper);
    ASSERT_NE(e->targets, nullptr);
    ASSERT_EQ(e->targets->get_Length(), 2);
    EXPECT_EQ((*e->targets)[0], nullptr);
    EXPECT_EQ((*e->targets)[1], wrapper);
    DestroyObjectImmediate(target, true);
}

TEST_F(ConfigTreeReadTest, CallbacksRunUnlessTheFlagSaysNot)
{
    for (const uint32_t flags : {0u, uint32_t(kSerializeGameRelease)})
    {
        SCOPED_TRACE(flags);
        Everything* e = Read(R"({"receiver": {"value": 5}})", flags);
        ASSERT_NE(e->receiver, nullptr);
        EXPECT_EQ(e->receiver->value, 5);
        EXPECT_EQ(e->receiver->after, flags == 0 ? 1 : 0);
    }
}

// Random trees under the class's field names: every kind anywhere, nested
// lists and objects; the read never fails and never touches what it should not.
TEST_F(ConfigTreeReadTest, RandomTreesReadWithoutHarm)
{
    static const char* const kNames[] = {"i", "flag", "f", "s", "v3", "v2", "q", "c", "bounds", "b8", "i16", "i64", "ch", "v4",
        "rect", "m", "c32", "mask", "curve", "gradient", "offset", "sb", "u16", "u32", "u64", "d", "ints", "strings", "items",
        "inners", "intList", "item", "inner", "packet", "points", "curves", "target", "targets", "first", "second", "shape",
        "nodes", "receiver", "x", "y", "z", "m_Curve", "key0", "rgba", "m_Bits", "data", "count", "name", "m_FileID", "id"};
    std::mt19937 random(120);
    std::function<void(A::ConfigNode&, int)> fill = [&](A::ConfigNode& node, int depth) {
        node.kind = uint32_t(random() % 10);
        if (depth > 3 && node.kind >= A::kConfigArray)
            node.kind = A::kConfigInt32;
        switch (node.kind)
        {
            case A::kConfigInt32: node.scalar.i32 = int32_t(random()); break;
            case A::kConfigInt64: node.scalar.i64 = int64_t(uint64_t(random()) << 32 | random()); break;
            case A::kConfigUInt64: node.scalar.u64 = uint64_t(random()) << 33; break;
            case A::kConfigDouble:
            {
                const double specials[] = {1e308, -1e308, std::nan(""), -0.5, 3.75, 1e19, -1e19};
                node.scalar.d = specials[random() % 7];
                break;
            }
            case A::kConfigBool: node.scalar.b = (random() & 1) != 0; break;
            case A::kConfigString: node.text = std::string(random() % 8, char('a' + random() % 26)); break;
            case A::kConfigArray:
            case A::kConfigMixedArray: node.elements.resize(random() % 6); for (auto& e : node.elements) fill(e, depth + 1); break;
            case A::kConfigObject:
                for (int k = int(random() % 6); k > 0; --k)
                    fill(node.members[kNames[random() % (sizeof(kNames) / sizeof(kNames[0]))]], depth + 1);
                break;
            default: break;
        }
    };
    for (int round = 0; round < 3000; ++round)
    {
        A::ConfigNode root;
        root.kind = A::kConfigObject;
        for (int k = int(random() % 12); k > 0; --k)
            fill(root.members[kNames[random() % (sizeof(kNames) / sizeof(kNames[0]))]], 0);
        Everything* e = Start();
        ReadScriptObjectFromConfigTree(root.members, e, e->GetClass());
        // Still an object that writes out whole.
        ASSERT_FALSE(WriteJSON(e).empty()) << round;
    }
}

namespace
{
namespace SE = SedgeEngine;

// GUI styles, held by a skin: its button style and its custom-style list.
class ConfigTreeReadStyleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        StartScriptSerializationTests();
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
            SE::RegisterIMGUIModule(sr::GetOrCreateImage(SE::kIMGUIModuleAssembly));
            RegisterBuildInternalCalls();
        }));
        SetTestAssemblies({{SE::kCoreModuleAssembly, 0}, {SE::kTextRenderingModuleAssembly, 4}, {SE::kIMGUIModuleAssembly, 4}});
        InitializeConfigTreeRead();
        GetGlobalCallbacks().scriptingRuntimeLoaded.Invoke();
    }
    static void TearDownTestSuite()
    {
        CleanupConfigTreeRead();
        StartScriptSerializationTests();
    }

    static ::GUIStyle& Native(SE::GUIStyle* style) { return *static_cast<::GUIStyle*>(style->m_Ptr); }

    // A skin whose button style differs from a new style's defaults.
    static SE::GUISkin* Skin()
    {
        SE::GUISkin* skin = sr::New<SE::GUISkin>();
        SE::GUIStyle* button = sr::New<SE::GUIStyle>();
        ::GUIStyle& b = Native(button);
        b.m_Name = "old";
        b.m_WordWrap = true;
        b.m_RichText = false;
        b.m_StretchWidth = false;
        b.m_Margin.left = 9;
        b.m_Font = PPtr<TextRendering::Font>();
        b.m_Normal.textColor = ColorRGBAf(1, 1, 1, 0);
        skin->m_Styles[SE::GUISkin::kButton] = button;
        return skin;
    }
};
}

TEST_F(ConfigTreeReadStyleTest, AFoundStyleIsReadWholeIntoTheFieldsStyle)
{
    auto color = [](const ColorRGBAf& c) {
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
    };
    struct Case
    {
        const char* tree;
        uint32_t flags;
        std::function<void(const ::GUIStyle&)> check;
    };
    const Case cases[] = {
        {R"({"m_Button": {"m_Name": "remote", "m_Normal": {"m_Background": {"instanceID": 4242}, "m_TextColor": {"r": 1, "g": 0.5, "b": 0, "a": 1}},
             "m_OnFocused": {"m_TextColor": {"g": 1}}, "m_Border": {"m_Left": 3, "m_Bottom": -2}, "m_Font": {"instanceID": 77},
             "m_FontSize": 14, "m_FontStyle": 2, "m_Alignment": 4, "m_WordWrap": 257, "m_RichText": "yes", "m_TextClipping": 1,
             "m_ImagePosition": 3, "m_ContentOffset": {"x": 1.5, "y": -2}, "m_FixedWidth": 30, "m_FixedHeight": 12.5,
             "m_StretchWidth": false, "m_StretchHeight": 1}})",
            0, [&](const ::GUIStyle& s) {
                EXPECT_EQ(s.m_Name, "remote");
                EXPECT_EQ(s.m_Normal.background.GetInstanceID(), 4242);
                EXPECT_EQ(color(s.m_Normal.textColor), color(ColorRGBAf(1, 0.5f, 0, 1)));
                // Members a state lacks keep a new style's opaque black.
                EXPECT_EQ(color(s.m_OnFocused.textColor), color(ColorRGBAf(0, 1, 0, 1)));
                EXPECT_EQ(s.m_Border.left, 3);
                EXPECT_EQ(s.m_Border.bottom, -2);
                EXPECT_EQ(s.m_Font.GetInstanceID(), 77);
                EXPECT_EQ(s.m_FontSize, 14);
                EXPECT_EQ(s.m_FontStyle, 2);
                EXPECT_EQ(s.m_Alignment, 4);
                // Numbers give their low byte, other kinds false.
                EXPECT_TRUE(s.m_WordWrap);
                EXPECT_FALSE(s.m_RichText);
                EXPECT_EQ(s.m_TextClipping, 1);
                EXPECT_EQ(s.m_ImagePosition, 3);
                EXPECT_EQ(s.m_ContentOffset.x, 1.5f);
                EXPECT_EQ(s.m_ContentOffset.y, -2.0f);
                EXPECT_EQ(s.m_FixedWidth, 30.0f);
                EXPECT_EQ(s.m_FixedHeight, 12.5f);
                EXPECT_FALSE(s.m_StretchWidth);
                EXPECT_TRUE(s.m_StretchHeight);
            }},
        // Found: it starts as a new style, not as the field's.
        {R"({"m_Button": {"m_WordWrap": 256}})", 0, [&](const ::GUIStyle& s) {
             EXPECT_EQ(s.m_Name, "");
             EXPECT_FALSE(s.m_WordWrap);
             EXPECT_TRUE(s.m_RichText);
             EXPECT_TRUE(s.m_StretchWidth);
             EXPECT_EQ(s.m_Margin.left, 0);
             EXPECT_EQ(color(s.m_Normal.textColor), color(ColorRGBAf(0, 0, 0, 1)));
         }},
        // Not found: the field's style stays as it was.
        {R"({"m_Box": {"m_Name": "box"}})", 0, [&](const ::GUIStyle& s) {
             EXPECT_EQ(s.m_Name, "old");
             EXPECT_EQ(s.m_Margin.left, 9);
         }},
        // References are instance IDs, with or without the file flag; the file form names nothing.
        {R"({"m_Button": {"m_Font": {"instanceID": 5}, "m_Hover": {"m_Background": {"m_FileID": 6, "m_PathID": 1}}}})",
            uint32_t(kReadWriteFromSerializedFile), [&](const ::GUIStyle& s) {
                EXPECT_EQ(s.m_Font.GetInstanceID(), 5);
                EXPECT_EQ(s.m_Hover.background.GetInstanceID(), 0);
            }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tree);
        SE::GUISkin* skin = Skin();
        SE::GUIStyle* button = skin->m_Styles[SE::GUISkin::kButton];
        const A::ConfigNode tree = ParseTree(c.tree);
        ReadScriptObjectFromConfigTree(tree.members, skin, skin->GetClass(), c.flags);
        // Copied into the field's own style: wrappers handed out by it stay valid.
        ASSERT_EQ(skin->m_Styles[SE::GUISkin::kButton], button);
        c.check(Native(button));
    }
}

TEST_F(ConfigTreeReadStyleTest, StyleListsMakeOneStylePerElement)
{
    SE::GUISkin* skin = Skin();
    const A::ConfigNode tree = ParseTree(
        R"({"m_CustomStyles": [{"m_Name": "a", "m_Padding": {"m_Top": 7}}, 5, {"m_Font": {"instanceID": 3}}]})");
    ReadScriptObjectFromConfigTree(tree.members, skin, skin->GetClass());
    ASSERT_NE(skin->m_CustomStyles, nullptr);
    ASSERT_EQ(skin->m_CustomStyles->get_Length(), 3);
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_NE((*skin->m_CustomStyles)[i], nullptr) << i;
    EXPECT_EQ(Native((*skin->m_CustomStyles)[0]).m_Name, "a");
    EXPECT_EQ(Native((*skin->m_CustomStyles)[0]).m_Padding.top, 7);
    // An element that is no object reads nothing: a new style.
    EXPECT_EQ(Native((*skin->m_CustomStyles)[1]).m_Name, "");
    EXPECT_TRUE(Native((*skin->m_CustomStyles)[1]).m_StretchWidth);
    EXPECT_EQ(Native((*skin->m_CustomStyles)[2]).m_Font.GetInstanceID(), 3);
}
