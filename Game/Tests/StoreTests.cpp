/*
 * Runs the options, progress and saved-match stores against real files in the test's folder. A
 * test puts a file in place, either through the store or as raw bytes with WriteBytes, then loads
 * it and checks the result, the number of reported errors, the bytes on disk and the store's list.
 * StoredListOf serializes directly, without SavedMatchStore::Save, and so can produce files
 * holding matches that the reader has to refuse. The stores are static and keep their lists
 * between calls, so the order of saves and loads within a test matters.
 */
#include <functional>
#include <random>

#include "Game/SetupModes.h"
#include "Game/Stores.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/TutorialMode.h"
#include "Game/StandardModes.h"
#include "Platform/ScriptRuntime/System/Runtime/Serialization/Formatters/Binary/BinaryFormatter.h"

using namespace Game;

namespace StoreTestClasses
{
// A mode the stored-file reader must never make: serializable, but not one of the game's.
struct ForeignMode : GameModeD
{
    int32_t extra;
};
// A mode the writer refuses.
struct UnstorableMode : GameModeD
{
};
}

using namespace StoreTestClasses;

class StoreTest : public GameTest
{
protected:
    // Hides the base class's function of the same name, so it has to call that one itself. The
    // guard keeps the two classes from being defined twice when the suite is set up again, as with
    // repeated runs.
    static void SetUpTestSuite()
    {
        GameTest::SetUpTestSuite();
        static bool once = false;
        if (once)
            return;
        once = true;
        sr::Image* image = sr::GetOrCreateImage("StoreTests.dll");
        // The serializable flag lets the formatter write a ForeignMode, so its refusal happens on
        // reading. UnstorableMode gets no such flag and already fails on writing.
        sr::DefineClass<ForeignMode, GameModeD>(image, "StoreTests", "ForeignMode").Flags(sr::kClassSerializable).Field("extra", &ForeignMode::extra);
        sr::DefineClass<UnstorableMode, GameModeD>(image, "StoreTests", "UnstorableMode");
    }

    std::string SavedPath() { return sr::ToUtf8(StoredFilePath(kSavedMatchFile)); }
    std::string Bytes(const std::string& path) { return TestFolder::ReadFile(path); }
    void WriteBytes(const std::string& path, const std::string& bytes)
    {
        // fopen does not create folders, and a test may write here before a store has saved
        // anything.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode keeps line-feed bytes as they are, which the byte-for-byte comparisons rely
        // on.
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // The stored form of a list holding `match`, written with any classes allowed.
    std::string StoredListOf(GameMode* match)
    {
        // A saved match is stored as a list, so a single match needs this wrapping to be read as
        // far as its own contents.
        auto* list = sr::New<GameModeList>();
        list->Add(match);
        auto* stream = sr::New<System::IO::MemoryStream>();
        sr::New<System::Runtime::Serialization::Formatters::Binary::BinaryFormatter>()->Serialize(stream, list);
        auto* bytes = stream->ToArray();
        // The length is passed because the data contains zero bytes, at which a plain C string
        // would end.
        return std::string(reinterpret_cast<const char*>(bytes->data()), static_cast<size_t>(bytes->get_Length()));
    }
};

TEST_F(StoreTest, OptionsDefaultsUntilSaved)
{
    SavedOptions* options = OptionsStore::Load();
    EXPECT_TRUE(options->musicOn);
    EXPECT_TRUE(options->effectsOn);
    EXPECT_TRUE(options->vibrationOn);
    EXPECT_FALSE(options->spareFlag);
    EXPECT_EQ(options->spareNumber, 0);
    // Loading the defaults does not create a file.
    EXPECT_FALSE(std::filesystem::exists(sr::ToUtf8(StoredFilePath(kOptionsFile))));

    options->musicOn = false;
    // Both changed values differ from the defaults, so finding them again proves that the file was
    // read.
    options->spareNumber = 7;
    OptionsStore::Save(options);
    SavedOptions* loaded = OptionsStore::Load();
    EXPECT_NE(loaded, options);
    EXPECT_FALSE(loaded->musicOn);
    EXPECT_TRUE(loaded->effectsOn);
    EXPECT_EQ(loaded->spareNumber, 7);
    EXPECT_NE(OptionsStore::Load(), loaded); // a new object on every read

    // The two hints are stored apart: setting B leaves A at 0.
    OptionsStore::SetPresetHintBShown(1);
    EXPECT_EQ(OptionsStore::GetPresetHintAShown(), 0);
    EXPECT_EQ(OptionsStore::GetPresetHintBShown(), 1);
}

TEST_F(StoreTest, LevelProgressOnlyRises)
{
    LevelProgressStore::RecordLevel(0); // no file yet: writes level 0
    ASSERT_TRUE(std::filesystem::exists(sr::ToUtf8(StoredFilePath(kProgressFile))));
    // Loading before the question sends the answer through the file just written.
    LevelProgressStore::Load();
    EXPECT_EQ(LevelProgressStore::BestLevel(), 0);
    EXPECT_TRUE((*LevelProgressStore::get_List())[0]->written);

    LevelProgressStore::RecordLevel(5);
    std::string atFive = Bytes(sr::ToUtf8(StoredFilePath(kProgressFile)));
    LevelProgressStore::RecordLevel(4);
    // A lower level leaves the file byte for byte as it was.
    EXPECT_EQ(Bytes(sr::ToUtf8(StoredFilePath(kProgressFile))), atFive);
    LevelProgressStore::Load();
    EXPECT_EQ(LevelProgressStore::BestLevel(), 5);
    LevelProgressStore::RecordLevel(5); // equal: rewritten
    EXPECT_EQ(LevelProgressStore::BestLevel(), 5);
    // Unlike RecordLevel, Reset can take the best level down, here from 5 to 0.
    LevelProgressStore::Reset();
    LevelProgressStore::Load();
    EXPECT_EQ(LevelProgressStore::BestLevel(), 0);

    // Without a file every Load appends a default record to the list it has.
    std::filesystem::remove(sr::ToUtf8(StoredFilePath(kProgressFile)));
    LevelProgressStore::Load();
    LevelProgressList* list = LevelProgressStore::get_List();
    // Counted after one Load without a file, so the next one must add exactly one record, found at
    // index count. The pointer stays good because Load appends to the same list here.
    int32_t count = list->get_Count();
    LevelProgressStore::Load();
    ASSERT_EQ(list->get_Count(), count + 1);
    // The flag tells a default record from a stored level 0, which had it set at the start of this
    // test.
    EXPECT_FALSE((*list)[count]->written);
    EXPECT_EQ((*list)[count]->level, 0);

    LevelProgressStore::SetNewLevelFlag(1);
    EXPECT_EQ(LevelProgressStore::GetNewLevelFlag(), 1);
}

TEST_F(StoreTest, SavedMatchKeepsItsGraphAndDeckLists)
{
    EXPECT_EQ(SavedMatchStore::Load(), nullptr); // no file
    // Saving null is allowed and reads back as no match.
    SavedMatchStore::Save(nullptr);
    EXPECT_EQ(SavedMatchStore::Load(), nullptr);

    GameModeC* match = Run(GameModeC::Create(2));
    // The owner, the current player and the token count are set by hand so that the loaded match
    // can be checked against known values.
    match->board->GetCell(sr::New<BoardCoord>(1, 2))->owner = CellOwner::Neutral;
    match->current = match->player2;
    match->tokensLeft = 33;
    // Save gives the match a new deck object, so the old deck and its draw pile are remembered
    // first.
    CardDeck* oldDeck = match->deck;
    CardList* oldDraw = oldDeck->drawPile;
    SavedMatchStore::Save(match);
    EXPECT_NE(match->deck, oldDeck);
    EXPECT_NE(match->deck->drawPile, oldDraw);
    ASSERT_EQ(match->deck->drawPile->get_Count(), oldDraw->get_Count());
    // The new draw pile is another list, but it holds the same card objects in the same order. The
    // discard and in-play lists are carried over as they are.
    for (int32_t i = 0; i < oldDraw->get_Count(); ++i)
        EXPECT_EQ((*match->deck->drawPile)[i], (*oldDraw)[i]);
    EXPECT_EQ(match->deck->discardPile, oldDeck->discardPile);
    EXPECT_EQ(match->deck->inPlay, oldDeck->inPlay);
    // A finished save leaves no temporary file beside the real one.
    EXPECT_FALSE(std::filesystem::exists(SavedPath() + ".tmp"));

    auto* loaded = sr::Cast<GameModeC>(SavedMatchStore::Load());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->difficulty, 2);
    EXPECT_EQ(loaded->tokensLeft, 33);
    // Compares pointers: the loaded current player must be the loaded player2 itself, not an equal
    // copy, or turns would change an object outside the match.
    EXPECT_EQ(loaded->current, loaded->player2);
    EXPECT_EQ(loaded->board->GetCell(sr::New<BoardCoord>(1, 2))->owner, CellOwner::Neutral);
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ((*loaded->player1->cards)[i], (*loaded->deck->inPlay)[i]); // one object in two lists
        // Loaded cards are new objects, so they are compared with the originals by SameCard, not
        // by pointer.
        EXPECT_TRUE((*loaded->player1->cards)[i]->SameCard((*match->player1->cards)[i]));
    }
    for (int32_t i = 0; i < oldDraw->get_Count(); ++i)
        EXPECT_TRUE((*loaded->deck->drawPile)[i]->SameCard((*oldDraw)[i]));
    // Saving and loading replace the stored match instead of collecting them: one entry remains.
    EXPECT_EQ(SavedMatchStore::get_List()->get_Count(), 1);
}

// A cut-short file, a damaged one, and one naming a class outside the allow
// list: each is reported once, read as no saved match, and changes nothing.
TEST_F(StoreTest, UnreadableSavedMatchesAreReportedOnceAndReadAsNone)
{
    GameModeD* match = Run(GameModeD::Create());
    SavedMatchStore::Save(match);
    std::string good = Bytes(SavedPath());
    // Kept to show that a failed Load does not swap the store's list for another.
    GameModeList* listBefore = SavedMatchStore::get_List();

    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Borrows the parts of a sound match, so that its class is the one thing wrong with it.
    auto* foreign = sr::New<ForeignMode>();
    foreign->board = match->board;
    foreign->player1 = match->player1;
    foreign->player2 = match->player2;
    foreign->deck = match->deck;
    foreign->current = match->player1;
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"empty", ""},
        {"not a stored graph", "hello, this is not a match"},
        {"a class outside the allow-list", StoredListOf(foreign)},
    };
    for (const Case& c : cases)
    {
        WriteBytes(SavedPath(), c.bytes);
        // Errors add up over the cases, so each case measures from its own starting count.
        size_t errors = services.errors.size();
        EXPECT_EQ(SavedMatchStore::Load(), nullptr) << c.what;
        EXPECT_EQ(services.errors.size(), errors + 1) << c.what;
        // The second read of the same bytes gives null again but adds no error. The next case's
        // different bytes are reported anew, so the silence holds for this content, not for good.
        EXPECT_EQ(SavedMatchStore::Load(), nullptr) << c.what;
        EXPECT_EQ(services.errors.size(), errors + 1) << c.what << ": reported again";
        // Reading must not delete or rewrite a file it cannot use.
        EXPECT_EQ(Bytes(SavedPath()), c.bytes) << c.what;
        EXPECT_EQ(SavedMatchStore::get_List(), listBefore) << c.what;
    }
    // A new save replaces the damaged file and reads back.
    SavedMatchStore::Save(match);
    EXPECT_NE(SavedMatchStore::Load(), nullptr);
}

// Matches that read whole but could not be played: each is refused when it is
// read (reported once, the file and the store's list left as they were).
TEST_F(StoreTest, SavedMatchesThatCannotBePlayedAreRefused)
{
    GameModeD* good = Run(GameModeD::Create());
    SavedMatchStore::Save(good);
    GameModeList* listBefore = SavedMatchStore::get_List();

    // Starts a match through the session, as the game does; the parameter is the level for
    // kModeLevel and may be left out for modes that take none.
    auto start = [](int32_t code, int32_t parameter = 0) {
        return MatchSession::GetInstance()->StartMatch(sr::New<MatchSettings>(code, parameter));
    };
    // A new tutorial for each case, so one case's damage does not carry into the next.
    auto tutorial = [&] { return sr::Cast<GameModeF>(start(kModeTutorial)); };
    struct Case
    {
        const char* what;
        std::function<GameMode*()> make;
    };
    // Each case spoils one thing in an otherwise sound match, mostly just past the limit. The
    // sheet ends at level 14, so row 15 is the first bad one. A counter may equal its list's
    // count, so count + 1 is the first bad value. Hand slots run from 0 to 4, so 5 and -1 lie just
    // outside. Guidance entry 31 exists, since it can be set, while fill step 32 points past the
    // end.
    const Case cases[] = {
        {"level row past the sheet", [&] { auto* m = sr::Cast<GameModeB>(start(kModeLevel, 1)); m->levelRow = 15; return m; }},
        {"level row far past the sheet", [&] { auto* m = sr::Cast<GameModeB>(start(kModeLevel, 1)); m->levelRow = 4000; return m; }},
        {"fill counter past its list", [&] { auto* m = tutorial(); m->fillCount = m->fillSteps->get_Count() + 1; return m; }},
        {"opponent counter past its script", [&] { auto* m = tutorial(); m->opponentIndex = m->opponentScript->get_Count() + 1; return m; }},
        {"first script slot past the hand", [&] { auto* m = tutorial(); m->firstScriptSlots->set_Item(2, 5); return m; }},
        {"second script slot negative", [&] { auto* m = tutorial(); m->secondScriptSlots->set_Item(0, -1); return m; }},
        {"opponent script entry past the hand", [&] { auto* m = tutorial(); m->opponentScript->set_Item(20, 7); return m; }},
        {"guidance entry past the hand", [&] { auto* m = tutorial(); m->guidance->set_Item(31, 5); return m; }},
        {"fill step outside the guidance", [&] { auto* m = tutorial(); m->fillSteps->set_Item(0, 32); return m; }},
        {"one card in two slots of a hand", [&] {
             // The same object now fills slots 0 and 3, and the card dealt to slot 3 is no longer
             // in the hand.
             GameMode* m = start(kModeTwoPlayers);
             (*m->player1->cards)[3] = (*m->player1->cards)[0];
             return m;
         }},
        {"one card in both hands", [&] {
             // Here one object is shared between the players, so playing it from one hand would
             // leave it in the other.
             GameMode* m = start(kModeComputer, 1);
             (*m->player2->cards)[4] = (*m->player1->cards)[1];
             return m;
         }},
    };
    for (const Case& c : cases)
    {
        const std::string bytes = StoredListOf(c.make());
        WriteBytes(SavedPath(), bytes);
        size_t errors = services.errors.size();
        EXPECT_EQ(SavedMatchStore::Load(), nullptr) << c.what;
        EXPECT_EQ(SavedMatchStore::Load(), nullptr) << c.what;
        // One report for the two reads together.
        EXPECT_EQ(services.errors.size(), errors + 1) << c.what;
        EXPECT_EQ(Bytes(SavedPath()), bytes) << c.what;
        EXPECT_EQ(SavedMatchStore::get_List(), listBefore) << c.what;
    }

    // The edges that are still playable read back: the sheet's last level, the
    // counters at the ends of their lists, a hand with empty slots.
    auto* last = sr::Cast<GameModeB>(start(kModeLevel, 14));
    WriteBytes(SavedPath(), StoredListOf(last));
    auto* loaded = sr::Cast<GameModeB>(SavedMatchStore::Load());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->levelRow, 14);
    GameModeF* ended = tutorial();
    // A counter equal to the count means that the list is used up, which is a normal state near
    // the tutorial's end.
    ended->fillCount = ended->fillSteps->get_Count();
    ended->opponentIndex = ended->opponentScript->get_Count();
    (*ended->player1->cards)[0] = nullptr;
    (*ended->player1->cards)[1] = nullptr;
    // Two empty slots in player1's hand must not be taken for one card held twice, although both
    // are null.
    WriteBytes(SavedPath(), StoredListOf(ended));
    EXPECT_NE(sr::Cast<GameModeF>(SavedMatchStore::Load()), nullptr);
}

TEST_F(StoreTest, FailedWriteKeepsTheOldFile)
{
    GameModeD* match = Run(GameModeD::Create());
    SavedMatchStore::Save(match);
    std::string good = Bytes(SavedPath());
    // Shares the good match's parts, so the missing serializable flag is the one cause of the
    // failure.
    auto* unstorable = sr::New<UnstorableMode>();
    unstorable->board = match->board;
    unstorable->player1 = match->player1;
    unstorable->player2 = match->player2;
    unstorable->deck = match->deck;
    unstorable->current = match->player1;
    // A failed save is not swallowed: the caller gets the exception.
    EXPECT_TRUE(ScriptRaises<System::Runtime::Serialization::SerializationException>([&] { SavedMatchStore::Save(unstorable); }));
    // The failed write never touched the real file, and its temporary file is gone as well.
    EXPECT_EQ(Bytes(SavedPath()), good);
    EXPECT_FALSE(std::filesystem::exists(SavedPath() + ".tmp"));
    EXPECT_NE(SavedMatchStore::Load(), nullptr);
}

TEST_F(StoreTest, DamagedOptionsAndProgressReadAsDefaults)
{
    // The saved values are the opposite of the defaults, so a true musicOn after the damage cannot
    // have come from the file.
    OptionsStore::Save(sr::New<SavedOptions>(false, false, false, true, 3));
    std::string options = sr::ToUtf8(StoredFilePath(kOptionsFile));
    // Keeps the first 40 bytes, a file that begins properly and then breaks off.
    WriteBytes(options, Bytes(options).substr(0, 40));
    EXPECT_TRUE(OptionsStore::Load()->musicOn);
    LevelProgressStore::RecordLevel(9);
    std::string progress = sr::ToUtf8(StoredFilePath(kProgressFile));
    WriteBytes(progress, "junk");
    LevelProgressStore::Load(); // as without a file: a default record appended
    LevelProgressList* list = LevelProgressStore::get_List();
    EXPECT_FALSE((*list)[list->get_Count() - 1]->written);
    // One error for the options file and one for the progress file.
    EXPECT_EQ(services.errors.size(), 2u);
}

// Seeded damage over saved matches of every local mode: a read either gives a
// match that holds together or no match, never a crash.
TEST_F(StoreTest, RandomDamageOfSavedMatches)
{
    std::vector<std::string> stored;
    // Code 0 is started with parameter 2, the others with 1. The stored bytes are kept in memory,
    // since each save overwrites the same file.
    for (int32_t code : {0, 2, 3, 4, 5})
    {
        GameMode* mode = MatchSession::GetInstance()->StartMatch(sr::New<MatchSettings>(code, code == 0 ? 2 : 1));
        SavedMatchStore::Save(mode);
        stored.push_back(Bytes(SavedPath()));
    }
    // The fixed seed makes a failure repeatable. The standard defines this generator's output, and
    // plain remainders are used because the library's distributions may differ between platforms.
    std::mt19937 random(31337);
    for (int round = 0; round < 500; ++round)
    {
        std::string bytes = stored[random() % stored.size()];
        // One to three edits a round, applied one after another to the same copy.
        for (int e = 1 + static_cast<int>(random() % 3); e > 0; --e)
        {
            // The size is never zero here: the stored files are not empty, and the loop ends once
            // a cut leaves nothing.
            size_t at = random() % bytes.size();
            switch (random() % 4)
            {
            case 0:
                // Flips a single bit.
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
                break;
            case 1:
                bytes[at] = static_cast<char>(random());
                break;
            case 2:
                // Writes the largest signed 32-bit number, 2147483647 in little-endian order, to
                // test lengths and counts far beyond the data. It is skipped when fewer than four
                // bytes remain: with 10 bytes, position 7 would need 11.
                if (at + 4 <= bytes.size())
                    bytes.replace(at, 4, "\xff\xff\xff\x7f");
                break;
            default:
                // Cuts the file at this position; position 0 leaves it empty.
                bytes.resize(at);
                break;
            }
            // Another edit would take a remainder by zero.
            if (bytes.empty())
                break;
        }
        WriteBytes(SavedPath(), bytes);
        GameMode* loaded = SavedMatchStore::Load();
        // Both outcomes are allowed, as a changed bit may hit a harmless value such as a count and
        // leave the match readable.
        if (loaded != nullptr)
        {
            // Whoever is to move must be one of the match's own two player objects.
            EXPECT_TRUE(loaded->current == loaded->player1 || loaded->current == loaded->player2);
            EXPECT_EQ(loaded->board->cells->Rows(), 9);
        }
    }
}
