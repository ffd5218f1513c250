// Every text key the scenes' localised labels and the game's code ask for is
// in each of the five shipped language tables: a key missing from one table
// shows the missing text in that language only, which no other test notices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> FilesUnder(const fs::path& root, std::initializer_list<const char*> extensions)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        for (const char* extension : extensions)
            if (entry.is_regular_file() && entry.path().extension() == extension &&
                entry.path().string().find("/Tests/") == std::string::npos)
                files.push_back(entry.path());
    return files;
}

// A key met twice goes to `twice`: the manager's load stops at a repeated key.
std::set<std::string> TableKeys(const std::string& json, std::vector<std::string>& twice)
{
    std::set<std::string> keys;
    static const std::regex kKey(R"re("key"\s*:\s*"([^"]*)")re");
    for (std::sregex_iterator it(json.begin(), json.end(), kKey), end; it != end; ++it)
        if (!keys.insert((*it)[1].str()).second)
            twice.push_back((*it)[1].str());
    return keys;
}

// The key of each localised label in the text scenes.
std::map<std::string, std::string> SceneKeys(const fs::path& data)
{
    std::map<std::string, std::string> keys;
    static const std::regex kLabel(R"(script=Localized\w*Label\b[^\n]*?\bkey=(\S+))");
    for (const fs::path& file : FilesUnder(data, {".scene"}))
    {
        const std::string text = ReadFile(file);
        for (std::sregex_iterator it(text.begin(), text.end(), kLabel), end; it != end; ++it)
            keys.emplace((*it)[1].str(), file.filename().string());
    }
    return keys;
}

// The keys the game's code hands to the localisation calls: the quoted keys in
// their arguments, and the named constants there, read where they are declared
// (the one in the calling file or its header first).
std::map<std::string, std::string> CodeKeys(const fs::path& game)
{
    static const std::regex kCall(
        R"(\b(?:Localised|LocalisedWith|LocalizationManager::Get|ScreenLinks::Text|Formatted|Answered|Error)\s*\(([^;{}]*))");
    static const std::regex kQuoted(R"re("([a-z][a-z0-9_]*)")re");
    static const std::regex kConstantUse(R"(\b(k[A-Z]\w*)\b)");
    static const std::regex kConstantDeclared(R"re(\b(k[A-Z]\w*)(?:\[\])?\s*=\s*"([^"]*)")re");
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> declared;
    std::map<fs::path, std::string> sources;
    for (const fs::path& file : FilesUnder(game, {".cpp", ".h"}))
    {
        sources[file] = ReadFile(file);
        const std::string& text = sources[file];
        for (std::sregex_iterator it(text.begin(), text.end(), kConstantDeclared), end; it != end; ++it)
            declared[(*it)[1].str()].push_back({file.stem().string(), (*it)[2].str()});
    }
    std::map<std::string, std::string> keys;
    for (const auto& [file, text] : sources)
        for (std::sregex_iterator call(text.begin(), text.end(), kCall), end; call != end; ++call)
        {
            const std::string arguments = (*call)[1].str();
            const std::string where = file.filename().string();
            for (std::sregex_iterator q(arguments.begin(), arguments.end(), kQuoted); q != end; ++q)
                keys.emplace((*q)[1].str(), where);
            for (std::sregex_iterator c(arguments.begin(), arguments.end(), kConstantUse); c != end; ++c)
            {
                auto found = declared.find((*c)[1].str());
                if (found == declared.end())
                    continue;
                std::vector<std::string> values;
                for (const auto& [stem, value] : found->second)
                    if (stem == file.stem().string())
                        values.push_back(value);
                if (values.empty())
                    for (const auto& entry : found->second)
                        values.push_back(entry.second);
                for (const std::string& value : values)
                    keys.emplace(value, where + " (" + found->first + ")");
            }
        }
    return keys;
}
}

TEST(TextKeys, EveryKeyOfTheScenesAndTheCodeIsInEveryLanguageTableOnce)
{
    const fs::path source = SEDGE_SOURCE_DIR;
    const std::map<std::string, std::string> scene = SceneKeys(source / "Data");
    const std::map<std::string, std::string> code = CodeKeys(source / "Game");
    // The scan finds what it is meant to: labels, quoted keys, keys behind constants.
    for (const char* known : {"menu_ok", "result_won"})
        EXPECT_TRUE(scene.count(known)) << known;
    for (const char* known : {"account_sign_in", "online_no_opponent", "web_back", "web_no_connection", "player_one", "popup_text"})
        EXPECT_TRUE(code.count(known)) << known;
    for (const char* language : {"en", "de", "fr", "es", "ja"})
    {
        const std::string table = ReadFile(source / "Data" / "Localization" / (std::string(language) + ".json"));
        std::vector<std::string> twice;
        const std::set<std::string> keys = TableKeys(table, twice);
        ASSERT_FALSE(keys.empty()) << language;
        EXPECT_TRUE(twice.empty()) << language << ".json has a key twice: " << twice.front();
        for (const auto* used : {&scene, &code})
            for (const auto& [key, where] : *used)
                EXPECT_TRUE(keys.count(key)) << "\"" << key << "\" (" << where << ") is not in " << language << ".json";
    }
}

// Every stage of the stage table, and the map's introduction and guided match,
// has its title in every language table; the English one is the table's own.
TEST(TextKeys, EveryStageHasItsTitleInEveryLanguageTable)
{
    const fs::path source = SEDGE_SOURCE_DIR;
    std::istringstream sheet(ReadFile(source / "Data" / "Game" / "Resources" / "Sheets" / "LevelSheet.txt"));
    std::map<std::string, std::string> english = {{"stage_title_intro", "Introduction"}, {"stage_title_guided", "Guided match"}};
    std::string line;
    std::getline(sheet, line); // the header
    static const std::regex kRow(R"(^\s*(\w+)\s*,\s*([^,]*[^,\s])\s*,)");
    while (std::getline(sheet, line))
    {
        std::smatch row;
        if (!std::regex_search(line, row, kRow))
            continue;
        std::string key = "stage_title_" + row[1].str();
        for (char& c : key)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        english[key] = row[2].str();
    }
    ASSERT_TRUE(english.count("stage_title_levelopen"));
    for (const char* language : {"en", "de", "fr", "es", "ja"})
    {
        const std::string table = ReadFile(source / "Data" / "Localization" / (std::string(language) + ".json"));
        for (const auto& [key, title] : english)
        {
            std::smatch text;
            const bool found = std::regex_search(table, text, std::regex("\"key\": \"" + key + "\",\\s*\"text\": \"([^\"]+)\""));
            EXPECT_TRUE(found) << key << " is not in " << language << ".json";
            if (found && std::string(language) == "en")
            {
                EXPECT_EQ(text[1].str(), title) << key;
            }
        }
    }
}

// A French line never breaks between a word and the sign after it (» : ? ! ;)
// nor after an opening «: the space there is a no-break space, as the text
// layout breaks lines at ordinary spaces only.
TEST(TextKeys, FrenchSignsStayOnTheLineOfTheirWord)
{
    const std::string table = ReadFile(fs::path(SEDGE_SOURCE_DIR) / "Data" / "Localization" / "fr.json");
    static const std::regex kText(R"re("text": "((?:[^"\\]|\\.)*)")re");
    static const std::regex kLoose("( »| :| \\?| !| ;|« )");
    int texts = 0;
    std::vector<std::string> loose;
    for (std::sregex_iterator it(table.begin(), table.end(), kText), end; it != end; ++it, ++texts)
    {
        const std::string text = (*it)[1].str();
        if (std::regex_search(text, kLoose))
            loose.push_back(text);
    }
    ASSERT_GT(texts, 100);
    EXPECT_TRUE(loose.empty()) << loose.size() << " texts, the first: " << (loose.empty() ? "" : loose.front());
    // The signs are there, kept to their word.
    EXPECT_NE(table.find("pour «\u00a0Reprendre\u00a0»"), std::string::npos);
}
