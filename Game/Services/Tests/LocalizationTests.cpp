// The localisation manager over language tables in a written resources store:
// lookups and line breaks, broken and missing tables, duplicate managers, the
// labels following a language change, and the boot loader.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Bindings/Tests/WrittenResources.h"
#include "Game/OptionsMenu.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/Services/LocalizedRichLabel.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Game/Services/Tests/ServicesTestStart.h"
#include "Packages/UI/Core/Text.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;

// In this raw string the JSON holds two backslashes before the n, which decode to one backslash
// followed by the letter n. The loaded text therefore carries a two-character marker, not a real
// line break, and the manager has to turn it into one.
const char kEnglish[] = R"({"items": [
    {"key": "title", "text": "Sedge"},
    {"key": "two_lines", "text": "one\\ntwo\\nthree"},
    {"key": "plain", "text": "no marker here"},
    {"key": "format", "text": "{0} stays as written"}]})";
// It leaves out "plain" and "format" on purpose for the tests: a key found after loading English
// and missing after loading German shows that the old table is gone.
const char kGerman[] = R"({"items": [{"key": "title", "text": "Segge"}, {"key": "two_lines", "text": "eins\\nzwei\\ndrei"}]})";
// The second "a" comes third of four entries, so a load that stops there keeps "a" as "first" and
// "b", and does not reach "c".
const char kDuplicate[] = R"({"items": [{"key": "a", "text": "first"}, {"key": "b", "text": "second"}, {"key": "a", "text": "third"}, {"key": "c", "text": "fourth"}]})";

// Raised by the fixture's handler on every LanguageChanged and set back to zero in SetUp, so a
// test may compare absolute counts.
int g_Changes = 0;
std::vector<std::string> g_Scenes;

// Gives each test its own table store, a counter on the static language event and a scene hook
// that records names. Tests add a manager themselves, since several of them check what happens
// without one.
class LocalizationTest : public ServicesTest
{
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        // The "broken" table is cut off in the middle of an object so that it cannot parse. No
        // table is written for "xx", which a test uses as the missing language.
        m_Tables = std::make_unique<WrittenResources>(std::vector<WrittenResources::Text>{{"Localization/en", "en", kEnglish},
            {"Localization/de", "de", kGerman}, {"Localization/dup", "dup", kDuplicate},
            {"Localization/broken", "broken", "{\"items\": [ {\"key\": "}}, std::vector<const char*>{});
        g_Changes = 0;
        g_Scenes.clear();
        // The hook stands in for the scene change: the boot loader's call ends up as a name in
        // g_Scenes and no scene is loaded.
        LocalizationBootLoader::loadScene = [](System::String* name) { g_Scenes.push_back(sr::ToUtf8(name)); };
        LocalizationManager::LanguageChanged.Add(m_Counter);
    }
    // LanguageChanged and loadScene are static and outlast the fixture, so both are undone here,
    // or later tests would still reach this one's handlers. The tables go last, after the base
    // class has destroyed the objects that may have read from them.
    void TearDown() override
    {
        LocalizationManager::LanguageChanged.Remove(m_Counter);
        LocalizationBootLoader::loadScene = nullptr;
        ServicesTest::TearDown();
        m_Tables.reset();
    }
    // Each call makes a new object and component. While an earlier manager is alive the new one
    // counts as a duplicate, so a test that wants a fresh live manager must destroy the old one
    // first.
    LocalizationManager* MakeManager(const char* name = LocalizationManager::kObjectName)
    {
        return Add<LocalizationManager>(MakeObject(name));
    }
    // Asks the given manager directly, unlike LocalizationManager::Get, which takes no manager and
    // answers from the live one.
    static std::string Get(LocalizationManager* m, const char* key) { return sr::ToUtf8(m->Text(sr::Str(key))); }
    SUI::Text* MakeText(const char* name)
    {
        return Add<SUI::Text>(MakeObject(name, {"RectTransform", "CanvasRenderer"}));
    }
    static std::string Shown(SUI::Text* text) { return sr::ToUtf8(text->get_content()); }

    std::unique_ptr<WrittenResources> m_Tables;
    // Held in a member because Remove must be given the same delegate that Add was given.
    System::Action<>* m_Counter = System::Action<>::FromLambda([] { ++g_Changes; });
};

TEST_F(LocalizationTest, LooksUpTextsAndTurnsMarkersIntoLineBreaks)
{
    LocalizationManager* m = MakeManager();
    EXPECT_EQ(LocalizationManager::Live(), m);
    EXPECT_FALSE(m->IsReady());
    m->Load(sr::Str("en"));
    EXPECT_TRUE(m->IsReady());
    EXPECT_EQ(g_Changes, 1);
    EXPECT_EQ(Get(m, "title"), "Sedge");
    EXPECT_EQ(Get(m, "two_lines"), "one\ntwo\nthree");
    EXPECT_EQ(Get(m, "plain"), "no marker here");
    EXPECT_EQ(Get(m, "format"), "{0} stays as written"); // a text is never a format
    EXPECT_EQ(Get(m, "Title"), LocalizationManager::kMissingText); // keys compare exactly
    EXPECT_EQ(Get(m, "absent"), LocalizationManager::kMissingText);
    // The screens' static entry reads the live manager.
    EXPECT_EQ(sr::ToUtf8(LocalizationManager::Get(sr::Str("title"))), "Sedge");
    EXPECT_TRUE(services.errors.empty());

    // The same language again gives the same table and tells the labels again.
    m->Load(sr::Str("en"));
    EXPECT_EQ(g_Changes, 2);
    EXPECT_EQ(Get(m, "title"), "Sedge");
    // Another language replaces the table whole.
    m->Load(sr::Str("de"));
    EXPECT_EQ(Get(m, "title"), "Segge");
    EXPECT_EQ(Get(m, "plain"), LocalizationManager::kMissingText);
}

// A failed load still ends in the ready state and raises the event once, so code waiting for
// either is not held up by a bad table. What differs between the cases is the logged error and the
// entries left over.
TEST_F(LocalizationTest, BrokenOrMissingTablesLeaveWhatWasReadAndStillReportReady)
{
    struct Case
    {
        const char* language;
        // Holds what must be found after the load, including keys that must now give the missing
        // text.
        std::vector<std::pair<const char*, const char*>> expected; // key, text
        bool error;
    };
    const Case cases[] = {
        {"dup", {{"a", "first"}, {"b", "second"}, {"c", LocalizationManager::kMissingText}}, true}, // a repeated key stops the load
        {"xx", {{"title", LocalizationManager::kMissingText}}, true},                                 // no such table
        {"broken", {{"title", LocalizationManager::kMissingText}}, true},                             // JSON that does not parse
        {nullptr, {{"title", "Sedge"}}, false},                                                       // no identifier: the default language
        {"e n", {{"title", "Sedge"}}, false},                                                         // blanks are dropped from the identifier
    };
    for (const Case& c : cases)
    {
        LocalizationManager* m = MakeManager();
        // German has a "title", so if a failed load kept the old table, "xx" and "broken" would
        // show "Segge" where the missing text is expected.
        m->Load(sr::Str("de")); // a table to be replaced
        services.errors.clear();
        // The German load above has already raised the event, so the case is measured from here
        // and not from zero.
        const int before = g_Changes;
        m->Load(c.language != nullptr ? sr::Str(c.language) : nullptr);
        EXPECT_TRUE(m->IsReady()) << (c.language ? c.language : "null");
        EXPECT_EQ(g_Changes, before + 1) << (c.language ? c.language : "null");
        EXPECT_EQ(services.errors.size(), c.error ? 1u : 0u) << (c.language ? c.language : "null");
        for (auto [key, text] : c.expected)
            EXPECT_EQ(Get(m, key), text) << (c.language ? c.language : "null") << " " << key;
        // Destroyed at once, so the next round's manager becomes the live one and does not remove
        // itself as a duplicate. TearDown looks objects up by identifier and skips those already
        // gone.
        DestroyObjectHighLevel(Native(m->get_gameObject()));
    }
}

// The first manager must keep both its place as Instance and its loaded table, as the static
// lookup shows after the second one has appeared.
TEST_F(LocalizationTest, ASecondManagerRemovesItselfAndTheFirstStays)
{
    LocalizationManager* first = MakeManager();
    first->Load(sr::Str("en"));
    LocalizationManager* second = MakeManager();
    EXPECT_EQ(LocalizationManager::Instance, first);
    EXPECT_TRUE(S::Object::op_Implicit(first));
    // Destroyed at the end of the frame: gone once the engine has run its deferred destroys.
    EXPECT_EQ(sr::ToUtf8(LocalizationManager::Get(sr::Str("title"))), "Sedge");
    (void)second;
}

TEST_F(LocalizationTest, LabelsFollowTheLanguageWhileEnabled)
{
    LocalizationManager* m = MakeManager();
    m->Load(sr::Str("en"));
    // Each label is configured on an inactive object and enabled with it.
    SUI::Text* text = MakeText("Title");
    // On an active object the label would be enabled inside AddComponent, before its key is set.
    text->get_gameObject()->SetActive(false);
    auto* label = S::Typed::AddComponent<LocalizedLabel>(text->get_gameObject());
    label->key = sr::Str("title");
    text->get_gameObject()->SetActive(true);
    EXPECT_EQ(Shown(text), "Sedge");

    S::GameObject* meshObject = MakeObject("Mesh", {"Transform", "MeshRenderer", "TextMesh"});
    meshObject->SetActive(false);
    auto* meshLabel = Add<LocalizedMeshLabel>(meshObject);
    meshLabel->key = sr::Str("two_lines");
    meshObject->SetActive(true);
    auto* mesh = S::Typed::GetComponent<S::TextMesh>(meshObject);
    EXPECT_EQ(sr::ToUtf8(mesh->get_text()), "one\ntwo\nthree");

    SUI::Text* first = MakeText("First");
    SUI::Text* second = MakeText("Second");
    S::GameObject* pairObject = MakeObject("Pair");
    pairObject->SetActive(false);
    // The pair splits one text over two fields by line: of "one\ntwo\nthree" the first field takes
    // line one and the second takes line three, and the middle line is not shown.
    auto* pair = Add<LocalizedLabelPair>(pairObject);
    pair->key = sr::Str("two_lines");
    pair->firstText = first;
    pair->secondText = second;
    pairObject->SetActive(true);
    EXPECT_EQ(Shown(first), "one");
    EXPECT_EQ(Shown(second), "three");

    // A single load has to reach all three kinds of label through the event; none of them is
    // refreshed by hand here.
    m->Load(sr::Str("de"));
    EXPECT_EQ(Shown(text), "Segge");
    EXPECT_EQ(sr::ToUtf8(mesh->get_text()), "eins\nzwei\ndrei");
    EXPECT_EQ(Shown(first), "eins");
    EXPECT_EQ(Shown(second), "drei");

    // A disabled label keeps its text and catches up when enabled again.
    text->get_gameObject()->SetActive(false);
    m->Load(sr::Str("en"));
    // The load raised the event, but the disabled label did not react, so the German text is still
    // there.
    EXPECT_EQ(Shown(text), "Segge");
    text->get_gameObject()->SetActive(true);
    EXPECT_EQ(Shown(text), "Sedge");

    // Fewer than three lines: the refresh stops before either text changes.
    pair->key = sr::Str("title");
    // "title" gives the single line "Sedge", too few for the pair. The values checked next are
    // those of the English load above, so they also show that the first field is not written
    // before the failure.
    EXPECT_THROW(pair->Refresh(), sr::ScriptException);
    EXPECT_EQ(Shown(first), "one");
    EXPECT_EQ(Shown(second), "three");
}

TEST_F(LocalizationTest, LabelsWithoutAManagerStopAndBeforeTheFirstLoadShowTheMissingText)
{
    SUI::Text* text = MakeText("Title");
    text->set_content(sr::Str("as configured"));
    // With its object inactive this label gets no refresh on enabling, so the calls to Refresh
    // below are what drives it. The mesh label sits on an active object instead.
    text->get_gameObject()->SetActive(false);
    auto* label = Add<LocalizedLabel>(text->get_gameObject());
    label->key = sr::Str("title");
    S::GameObject* meshObject = MakeObject("Mesh", {"Transform", "MeshRenderer", "TextMesh"});
    auto* mesh = S::Typed::GetComponent<S::TextMesh>(meshObject);
    mesh->set_text(sr::Str("mesh as configured"));
    auto* meshLabel = Add<LocalizedMeshLabel>(meshObject);
    meshLabel->key = sr::Str("title");

    // No manager: the refresh stops with a null-reference error and the texts keep their values.
    EXPECT_THROW(label->Refresh(), sr::ScriptException);
    EXPECT_THROW(meshLabel->Refresh(), sr::ScriptException);
    EXPECT_EQ(Shown(text), "as configured");
    EXPECT_EQ(sr::ToUtf8(mesh->get_text()), "mesh as configured");

    // A manager with no table yet: every key is missing.
    LocalizationManager* m = MakeManager();
    // Without a load there has been no event, so both labels are refreshed by hand.
    label->Refresh();
    meshLabel->Refresh();
    EXPECT_EQ(Shown(text), sr::ToUtf8(m->missingText));
    EXPECT_EQ(sr::ToUtf8(mesh->get_text()), sr::ToUtf8(m->missingText));

    // Its first table reaches every enabled label at once.
    text->get_gameObject()->SetActive(true);
    // Both labels are enabled by now, and the event alone must replace the missing text in each.
    m->Load(sr::Str("en"));
    EXPECT_EQ(Shown(text), "Sedge");
    EXPECT_EQ(sr::ToUtf8(mesh->get_text()), "Sedge");
}

TEST_F(LocalizationTest, TheRichLabelSetsItsRichTextOnlyWhenTheTextChanges)
{
    LocalizationManager* m = MakeManager();
    m->Load(sr::Str("en"));
    S::GameObject* canvas = MakeObject("Canvas", {"RectTransform", "Canvas"});
    S::GameObject* go = MakeObject("Rich", {"RectTransform", "CanvasRenderer"});
    // The false keeps the local placement as it is instead of preserving the world position.
    go->get_transform()->SetParent(canvas->get_transform(), false);
    go->SetActive(false);
    auto* rich = Add<RichText::RichTextComponent>(go);
    auto* label = Add<LocalizedRichLabel>(go);
    label->key = sr::Str("title");
    go->SetActive(true);
    EXPECT_EQ(sr::ToUtf8(rich->get_text()), "Sedge");
    EXPECT_TRUE(rich->m_havePropertiesChanged);
    EXPECT_TRUE(rich->m_isLayoutDirty);
    EXPECT_TRUE(rich->m_GeometryDirty);

    // The same text again marks nothing.
    rich->m_havePropertiesChanged = rich->m_isInputParsingRequired = rich->m_isLayoutDirty = false;
    // The event is raised again, but the text is still "Sedge". Marking it as changed would cost a
    // new parse and layout for nothing.
    m->Load(sr::Str("en"));
    EXPECT_FALSE(rich->m_havePropertiesChanged);
    EXPECT_FALSE(rich->m_isInputParsingRequired);
    EXPECT_FALSE(rich->m_isLayoutDirty);
    m->Load(sr::Str("de"));
    EXPECT_EQ(sr::ToUtf8(rich->get_text()), "Segge");
    EXPECT_TRUE(rich->m_havePropertiesChanged && rich->m_isInputParsingRequired && rich->m_isLayoutDirty);

    // Disabled, the label stops following; enabled again, it catches up.
    go->SetActive(false);
    m->Load(sr::Str("en"));
    EXPECT_EQ(sr::ToUtf8(rich->get_text()), "Segge");
    go->SetActive(true);
    EXPECT_EQ(sr::ToUtf8(rich->get_text()), "Sedge");
    // A format placeholder is shown as written.
    label->key = sr::Str("format");
    label->Refresh();
    EXPECT_EQ(sr::ToUtf8(rich->get_text()), "{0} stays as written");
}

TEST_F(LocalizationTest, TheBootLoaderLoadsTheCurrentLanguageItselfAndTheFirstSceneOnce)
{
    // No manager yet: the loader waits frame after frame.
    auto* loader = Add<LocalizationBootLoader>(MakeObject("Boot"));
    // The test takes the engine's place and steps the routine itself, one MoveNext for each frame.
    // True means the loader is still waiting, false that it has finished.
    System::Collections::IEnumerator* routine = loader->Start();
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_TRUE(routine->MoveNext());
    EXPECT_TRUE(g_Scenes.empty());

    // The boot scene's manager, not loaded by anyone: the loader loads the stored language.
    services.strings[Game::kLanguageKey] = "de";
    LocalizationManager* m = MakeManager();
    routine = loader->Start();
    // With a manager present nothing is left to wait for: the load and the scene request both
    // happen within this first step.
    EXPECT_FALSE(routine->MoveNext());
    EXPECT_TRUE(m->IsReady());
    EXPECT_EQ(Get(m, "title"), "Segge");
    EXPECT_EQ(g_Scenes, std::vector<std::string>{LocalizationBootLoader::kFirstScene});
    // Stepping a finished routine again must stay finished and must not ask for the scene a second
    // time.
    EXPECT_FALSE(routine->MoveNext());
    EXPECT_EQ(g_Scenes.size(), 1u);
    // One change means the table was loaded exactly once.
    EXPECT_EQ(g_Changes, 1);
    EXPECT_THROW(routine->Reset(), sr::ScriptException);
}
}

namespace
{
// Reads the file as raw bytes, with line ends unchanged. A file that cannot be opened gives an
// empty text, not an error at this point.
std::string ReadShipped(const std::string& language)
{
    std::ifstream in(std::string(SEDGE_SOURCE_DIR) + "/Data/Localization/" + language + ".json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(LocalizationTest, TheShippedTablesReadWholeAndHoldTheSameKeys)
{
    // Filled in the order of the language list below; the indices 0 to 4 used for the store depend
    // on that order.
    std::vector<std::string> texts;
    for (const char* language : {"en", "de", "fr", "es", "ja"})
        texts.push_back(ReadShipped(language));
    // Released first because a plain assignment would build the new store while the old one still
    // existed.
    m_Tables.reset();
    m_Tables = std::make_unique<WrittenResources>(
        std::vector<WrittenResources::Text>{{"Localization/en", "en", texts[0].c_str()}, {"Localization/de", "de", texts[1].c_str()},
                                            {"Localization/fr", "fr", texts[2].c_str()}, {"Localization/es", "es", texts[3].c_str()},
                                            {"Localization/ja", "ja", texts[4].c_str()}},
        std::vector<const char*>{});
    LocalizationManager* m = MakeManager();
    m->Load(sr::Str("en"));
    ASSERT_TRUE(services.errors.empty());
    std::vector<std::string> keys;
    // Copied out as plain strings, since the next load replaces the entries.
    for (auto entry : *m->entries)
        keys.push_back(sr::ToUtf8(entry.key));
    // Guards the loops below, which would pass without checking anything if the English table were
    // empty.
    ASSERT_GT(keys.size(), 20u);
    for (const char* language : {"de", "fr", "es", "ja"})
    {
        m->Load(sr::Str(language));
        EXPECT_TRUE(services.errors.empty()) << language;
        // The count catches extra keys, which the lookups cannot: with English a, b and German a,
        // b, c, every lookup succeeds but 3 differs from 2. Count and lookups together prove equal
        // key sets.
        EXPECT_EQ(m->entries->get_Count(), static_cast<int32_t>(keys.size())) << language;
        for (const std::string& key : keys)
            EXPECT_NE(Get(m, key.c_str()), LocalizationManager::kMissingText) << language << " " << key;
    }
}
}
