#pragma once
// The game's stored files under the persistent-data folder: the saved match,
// the level progress and the options. Each file holds one stored list with one
// element, written by the binary object-graph formatter to a temporary file
// that then replaces the old one (a crash mid-write leaves the old file); a
// file that cannot be read is reported once and read as no file at all.
#include "Game/GameMode.h"

namespace System::Runtime::Serialization
{
struct AllowListBinder;
}
namespace System::IO
{
struct Stream;
}

namespace Game
{
struct LevelProgress : System::Object
{
    int32_t level;
    bool written;

    LevelProgress() {}
    LevelProgress(int32_t best, bool stored)
    {
        level = best;
        written = stored;
    }
};

struct SavedOptions : System::Object
{
    bool musicOn;
    bool effectsOn;
    bool vibrationOn;
    bool spareFlag;
    int32_t spareNumber;

    SavedOptions()
    {
        musicOn = true;
        effectsOn = true;
        vibrationOn = true;
    }
    SavedOptions(bool music, bool effects, bool vibration, bool flag, int32_t number)
    {
        musicOn = music;
        effectsOn = effects;
        vibrationOn = vibration;
        spareFlag = flag;
        spareNumber = number;
    }
};

using GameModeList = System::Collections::Generic::List<GameMode*>;
using LevelProgressList = System::Collections::Generic::List<LevelProgress*>;
using SavedOptionsList = System::Collections::Generic::List<SavedOptions*>;

// File names and player-preference keys.
inline constexpr char kSavedMatchFile[] = "savedmatch.dat";
inline constexpr char kProgressFile[] = "progress.dat";
inline constexpr char kOptionsFile[] = "options.dat";
inline constexpr char kNewLevelFlagKey[] = "NewLevelFlag";
inline constexpr char kPresetHintAKey[] = "PresetHintAShown";
inline constexpr char kPresetHintBKey[] = "PresetHintBShown";

struct SavedMatchStore
{
    // Null records that there is no saved match.
    static void Save(GameMode* match);
    // The saved match, or null when there is none or the one stored has ended.
    static GameMode* Load();
    // `match` ended or was quit: the saved match goes when it is this one (the
    // match resumed from it); a match saved before from another stays.
    static void Forget(GameMode* match);
    // Whether saving `match` would replace another saved match.
    static bool WouldReplace(GameMode* match);
    static GameModeList* get_List() { return List(); }

private:
    static GameModeList*& List();
    // The match this run saved last (the stored copy is another object once read back).
    static inline GameMode* s_SavedThisRun = nullptr;
};

struct LevelProgressStore
{
    static void Load();
    static void RecordLevel(int32_t level);
    static void Reset();
    static int32_t GetNewLevelFlag();
    static void SetNewLevelFlag(int32_t value);
    // The static list; element 0 is the progress (an empty list counts as level 0).
    static LevelProgressList* get_List() { return List(); }
    static int32_t BestLevel();

private:
    static LevelProgressList*& List();
};

struct OptionsStore
{
    static SavedOptions* Load();
    static void Save(SavedOptions* options);
    static int32_t GetPresetHintAShown();
    static int32_t GetPresetHintBShown();
    static void SetPresetHintAShown(int32_t value);
    static void SetPresetHintBShown(int32_t value);
    static SavedOptionsList* get_List() { return List(); }

private:
    static SavedOptionsList*& List();
};

// The classes a stored file of the game may hold; nothing else is made from one.
System::Runtime::Serialization::AllowListBinder* StoredGameTypes();
// Reads one stored list of `listClass` from the stream through the allow-list;
// raises the formatter's error when the bytes do not hold one.
System::Object* ReadStoredList(System::IO::Stream* stream, sr::Class* listClass);
// The path of a stored file under the persistent-data folder.
System::String* StoredFilePath(const char* fileName);
}
