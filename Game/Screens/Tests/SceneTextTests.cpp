// Rules every scene of the game keeps, read from their sources: every text
// shown in words is in the player's language (a label written into a scene
// carries a localised-label component that fills it from the language table,
// unless the screen's code writes it from the table when it shows it, or it is
// the game's name or a language's own name); a scene with buttons has the event
// system that brings them their clicks (a prefab is placed into a scene that has one);
// every button has a part a pointer hits; a picture that takes touches takes them
// over its whole size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
struct SceneObject
{
    std::string name;
    std::string parent;
    std::vector<std::string> lines;
};

std::vector<SceneObject> ReadObjects(const std::filesystem::path& scene)
{
    std::vector<SceneObject> objects;
    std::ifstream in(scene);
    std::string line;
    while (std::getline(in, line))
    {
        if (line.rfind("object ", 0) == 0)
        {
            const size_t end = line.find(' ', 7);
            std::smatch parent;
            std::regex_search(line, parent, std::regex(R"re( parent=(\S+))re"));
            objects.push_back({line.substr(7, end == std::string::npos ? std::string::npos : end - 7), parent.size() > 1 ? parent[1].str() : "", {}});
        }
        else if (!objects.empty())
            objects.back().lines.push_back(line);
    }
    return objects;
}

// One line a finding.
std::string Listed(const std::vector<std::string>& findings)
{
    std::string all;
    for (const std::string& f : findings)
        all += "  " + f + "\n";
    return all;
}

TEST(SceneTexts, EveryWordedLabelOfTheGamesScenesFollowsTheLanguage)
{
    const std::filesystem::path data = std::filesystem::path(SEDGE_SCREENS_DATA_DIR).parent_path();
    // Labels the screens' code writes from the language table as they show them.
    const std::set<std::string> writtenByCode = {"AccountStepConfirmLabel", "AccountStepBackLabel", "PopupButtonLabel", "MessageButtonLabel"};
    // Names that stay as they are in every language.
    const std::set<std::string> ownNames = {"Sedge", "English", "Français", "Deutsch", "Español", "日本語"};
    const std::regex content(R"re((?:content|text)="([^"]*)")re");
    int texts = 0;
    std::vector<std::string> untranslated;
    for (const char* folder : {"Screens", "Lobby", "Tutorial", "Match", "WebPage", "Player"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data / folder))
        {
            if (entry.path().extension() != ".scene")
                continue;
            for (const SceneObject& object : ReadObjects(entry.path()))
            {
                bool localised = false;
                std::vector<std::string> words;
                for (const std::string& line : object.lines)
                {
                    if (line.find("script=Localized") != std::string::npos)
                        localised = true;
                    std::smatch m;
                    const bool isText = line.find("script=SedgeEngine.UI.Text ") != std::string::npos || line.find("TextMesh ") != std::string::npos;
                    if (isText && std::regex_search(line, m, content) && std::regex_search(m[1].str(), std::regex("[A-Za-z]")))
                        words.push_back(m[1].str());
                }
                for (const std::string& text : words)
                {
                    ++texts;
                    if (!localised && !writtenByCode.count(object.name) && !ownNames.count(text))
                        untranslated.push_back(entry.path().filename().string() + " " + object.name + " \"" + text + "\"");
                }
            }
        }
    EXPECT_GT(texts, 50);
    EXPECT_TRUE(untranslated.empty()) << "labels in one language only:\n" << Listed(untranslated);
}

TEST(SceneTexts, EverySceneWithButtonsHasAnEventSystem)
{
    const std::filesystem::path data = std::filesystem::path(SEDGE_SCREENS_DATA_DIR).parent_path();
    int scenes = 0;
    for (const char* folder : {"Screens", "Lobby", "Tutorial", "Match", "WebPage", "Player"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data / folder))
        {
            if (entry.path().extension() != ".scene" || entry.path().parent_path().filename() == "Prefabs")
                continue;
            bool buttons = false, events = false;
            for (const SceneObject& object : ReadObjects(entry.path()))
                for (const std::string& line : object.lines)
                {
                    buttons = buttons || line.find("script=SedgeEngine.UI.Button") != std::string::npos;
                    events = events || line.find("script=SedgeEngine.EventSystems.EventSystem") != std::string::npos;
                }
            if (!buttons)
                continue;
            ++scenes;
            EXPECT_TRUE(events) << entry.path().filename().string() << " has buttons that no event system clicks";
        }
    EXPECT_GE(scenes, 6);
}

// A pointer reaches a button through a graphic that takes raycasts on the
// button's object or under it (below no other control, which would take the
// click itself); a button of only unhit graphics, such as a word beside an
// icon whose text takes no raycasts, can never be pressed.
TEST(SceneTexts, EveryButtonHasAPartThePointerHits)
{
    const std::filesystem::path data = std::filesystem::path(SEDGE_SCREENS_DATA_DIR).parent_path();
    const std::regex graphic(R"re(script=SedgeEngine\.UI\.(Image|Text|RawImage)( |$))re");
    const auto has = [](const SceneObject& o, const char* what) {
        for (const std::string& line : o.lines)
            if (line.find(what) != std::string::npos)
                return true;
        return false;
    };
    int buttons = 0;
    std::vector<std::string> unpressable;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
    {
        if (entry.path().extension() != ".scene")
            continue;
        const std::vector<SceneObject> objects = ReadObjects(entry.path());
        std::map<std::string, const SceneObject*> byName;
        for (const SceneObject& o : objects)
            byName[o.name] = &o;
        const auto control = [&](const SceneObject& o) {
            return has(o, "script=SedgeEngine.UI.Button") || has(o, "script=SedgeEngine.UI.Toggle") || has(o, "script=SedgeEngine.UI.InputField");
        };
        const auto hit = [&](const SceneObject& o) {
            for (const std::string& line : o.lines)
                if (std::regex_search(line, graphic) && line.find("receivesRaycasts=false") == std::string::npos)
                    return true;
            return false;
        };
        // The control a click on `o` goes to: the nearest at or above it.
        const auto owner = [&](const SceneObject* o) -> const SceneObject* {
            for (int depth = 0; o != nullptr && depth < 64; ++depth)
            {
                if (control(*o))
                    return o;
                o = byName.count(o->parent) ? byName.at(o->parent) : nullptr;
            }
            return nullptr;
        };
        for (const SceneObject& button : objects)
        {
            if (!has(button, "script=SedgeEngine.UI.Button"))
                continue;
            ++buttons;
            bool pressable = false;
            for (const SceneObject& part : objects)
                pressable = pressable || (hit(part) && owner(&part) == &button);
            if (!pressable)
                unpressable.push_back(entry.path().filename().string() + " " + button.name);
        }
    }
    EXPECT_GT(buttons, 50);
    EXPECT_TRUE(unpressable.empty()) << "buttons no pointer hits:\n" << Listed(unpressable);
}

// The size in units of each sprite the scenes define ("asset Sprite NAME ... rect=X,Y,W,H ppu=P").
std::map<std::string, std::pair<float, float>> SpriteSizes(const std::filesystem::path& data)
{
    std::map<std::string, std::pair<float, float>> sizes;
    const std::regex sprite(R"re(^asset Sprite (\S+) .*rect=[-0-9.]+,[-0-9.]+,([0-9.]+),([0-9.]+) ppu=([0-9.]+))re");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
    {
        if (entry.path().extension() != ".scene")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, sprite))
                sizes[m[1].str()] = {std::stof(m[2].str()) / std::stof(m[4].str()), std::stof(m[3].str()) / std::stof(m[4].str())};
    }
    return sizes;
}

// A touch anywhere on a touched picture reaches its collider: the box (a unit
// one unless sized) holds the sprite the object draws, or for the cards the
// face they are dealt.
TEST(SceneTexts, EveryTouchedPictureTakesTheTouchOverItsWholeSize)
{
    const std::filesystem::path data = std::filesystem::path(SEDGE_SCREENS_DATA_DIR).parent_path();
    const std::map<std::string, std::pair<float, float>> sizes = SpriteSizes(data);
    const std::map<std::string, std::string> dealt = {{"Card", "Sprites/Cards/Face"}, {"BCard", "Sprites/Cards/Back"}};
    const std::regex spriteField(R"re(^  SpriteRenderer .*sprite=(\S+))re");
    const std::regex boxSize(R"re(^  BoxCollider .*size=([-0-9.]+),([-0-9.]+))re");
    int checked = 0;
    for (const char* folder : {"Tutorial", "Match"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data / folder))
        {
            if (entry.path().extension() != ".scene")
                continue;
            for (const SceneObject& object : ReadObjects(entry.path()))
            {
                bool touched = false, box = false;
                std::string sprite = dealt.count(object.name) ? dealt.at(object.name) : "";
                float w = 1.0f, h = 1.0f;
                std::smatch m;
                for (const std::string& line : object.lines)
                {
                    touched = touched || line.find("script=TapRelay") != std::string::npos;
                    if (line.rfind("  BoxCollider", 0) == 0)
                        box = true;
                    if (std::regex_search(line, m, boxSize))
                        w = std::stof(m[1].str()), h = std::stof(m[2].str());
                    if (std::regex_search(line, m, spriteField))
                        sprite = m[1].str();
                }
                if (!touched || !box || sprite.empty())
                    continue;
                ASSERT_TRUE(sizes.count(sprite)) << object.name << " draws " << sprite << ", which no scene defines";
                ++checked;
                EXPECT_TRUE(w >= sizes.at(sprite).first && h >= sizes.at(sprite).second)
                    << entry.path().filename().string() << " " << object.name << ": box " << w << " x " << h << " on a picture of "
                    << sizes.at(sprite).first << " x " << sizes.at(sprite).second;
            }
        }
    EXPECT_GE(checked, 3);
}
}
