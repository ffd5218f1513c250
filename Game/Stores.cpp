/*
 * Keeps the saved match, the level progress and the options in one file each, with a static list
 * in memory beside each file. Saving wraps the element in a new one-element list, makes it the
 * list in memory and passes it to WriteStoreFile. Loading goes through ReadStoreFile, which turns
 * an absent or unreadable file into null, and each store then chooses its own fallback. The small
 * flags bypass the files and go to the engine's integer preferences.
 */
#include "Game/Stores.h"

#include "Game/OnlineMode.h"

#include <sys/stat.h>

#include <map>

#include "Game/EngineServices.h"
#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/TutorialMode.h"
#include "Platform/ScriptRuntime/System/Runtime/Serialization/Formatters/Binary/BinaryFormatter.h"

namespace Game
{
using System::IO::File;
using System::IO::FileAccess;
using System::IO::FileMode;
using System::IO::FileShare;
using System::IO::FileStream;
using System::Runtime::Serialization::AllowListBinder;
using System::Runtime::Serialization::Formatters::Binary::BinaryFormatter;

// Every type reachable from a stored object needs an entry, down to list and enum types:
// BoardSetup is here because GameModeB has a field of it. A new field of a new class or enum in a
// stored type needs its entry here too, or files holding it are no longer read. GameModeE has
// none, in line with SavedMatchStore::Save, which turns it away.
System::Runtime::Serialization::AllowListBinder* StoredGameTypes()
{
    return sr::New<AllowListBinder>()
        ->Allow<GameModeList>()
        ->Allow<LevelProgressList>()
        ->Allow<SavedOptionsList>()
        ->Allow<LevelProgress>()
        ->Allow<SavedOptions>()
        ->Allow<GameMode>()
        ->Allow<GameModeA>()
        ->Allow<GameModeB>()
        ->Allow<GameModeC>()
        ->Allow<GameModeD>()
        ->Allow<GameModeF>()
        ->Allow<Board>()
        ->Allow<BoardCell>()
        ->Allow<BoardCoord>()
        ->Allow<Card>()
        ->Allow<CardDeck>()
        ->Allow<PlayerHand>()
        ->Allow<BoardSetup>()
        ->Allow<CardList>()
        ->Allow<CellList>()
        ->Allow<IntList>()
        ->Allow<CellOwner>()
        ->Allow<PlayerColour>()
        ->Allow<Direction>()
        ->Allow<CardDistance>()
        ->Allow<CardState>()
        ->Allow<Controller>();
}

System::Object* ReadStoredList(System::IO::Stream* stream, sr::Class* listClass)
{
    return sr::New<BinaryFormatter>(StoredGameTypes())->Deserialize(stream, sr::TypeObjectOf(listClass));
}

System::String* StoredFilePath(const char* fileName)
{
    return System::IO::Path::Combine(sr::Str(Engine().PersistentDataPath().c_str()), sr::Str(fileName));
}

namespace
{
// What a damaged file looked like when it was reported, so that each damaged
// version of a file is reported once however often it is read.
std::map<std::string, std::string>& ReportedFiles()
{
    static std::map<std::string, std::string> s_Reported;
    return s_Reported;
}

// Identifies one state of a file by inode, size and modification time: inode 812, 96 bytes,
// changed at 50 s and 7 ns gives "812:96:50.7". A file that cannot be examined gives an empty
// text.
std::string FileSignature(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return std::string();
    return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

void ReportDamaged(const std::string& path, const std::string& why)
{
    std::string signature = FileSignature(path);
    // A path not seen before gets an empty entry here. An empty signature equals it, so a file
    // that has vanished in the meantime is not logged.
    std::string& reported = ReportedFiles()[path];
    if (reported == signature)
        return;
    reported = signature;
    LogError("stored file " + path + " cannot be read and is taken as absent: " + why);
}

// Writes the list to a temporary file beside the store's file, then puts it in
// the file's place in one step.
void WriteStoreFile(const char* fileName, System::Object* list)
{
    System::String* folder = sr::Str(Engine().PersistentDataPath().c_str());
    if (!System::IO::Directory::Exists(folder))
        System::IO::Directory::CreateDirectory(folder);
    System::String* path = StoredFilePath(fileName);
    // The temporary file lies in the same folder as its target, so the move at the end stays
    // within one file system.
    System::String* temporary = System::String::Concat(path, sr::Str(".tmp"));
    auto* stream = sr::New<FileStream>(temporary, FileMode::Create, FileAccess::ReadWrite, FileShare::None, 8192);
    try
    {
        sr::New<BinaryFormatter>()->Serialize(stream, list);
        // The bytes are flushed through to the disk and the stream is closed before the move, so
        // the old file is not replaced by one still being written.
        stream->Flush(true);
        stream->Close();
    }
    catch (const sr::ScriptException&)
    {
        // The store's own file is untouched up to here. The stream lets go of the temporary file
        // before it is deleted, and the caller still gets the exception.
        stream->Finalize();
        File::Delete(temporary);
        throw;
    }
    File::Move(temporary, path, true);
    // The file is new, so its old damage report is dropped and later damage is logged again.
    ReportedFiles().erase(sr::ToUtf8(path));
}

// The stored list, or null when the file is absent or cannot be read (reported once).
System::Object* ReadStoreFile(const char* fileName, sr::Class* listClass)
{
    System::String* path = StoredFilePath(fileName);
    if (!File::Exists(path))
        return nullptr;
    // Stays null when opening the file raises, which is why the handler tests it before
    // finalizing.
    FileStream* stream = nullptr;
    try
    {
        stream = sr::New<FileStream>(path, FileMode::Open, FileAccess::Read, FileShare::None, 4096);
        System::Object* list = ReadStoredList(stream, listClass);
        stream->Close();
        return list;
    }
    catch (const sr::ScriptException& e)
    {
        if (stream != nullptr)
            stream->Finalize();
        ReportDamaged(sr::ToUtf8(path), sr::ExceptionMessage(e.Object()));
        return nullptr;
    }
}

template<class L, class T>
L* ListOfOne(T* element)
{
    auto* list = sr::New<L>(1);
    list->Add(element);
    return list;
}
}

// --- saved match

GameModeList*& SavedMatchStore::List()
{
    // Handed out by reference to the pointer, so that Save and Load can put another list in its
    // place.
    static GameModeList* s_List = nullptr;
    if (s_List == nullptr)
        s_List = sr::New<GameModeList>();
    return s_List;
}

void SavedMatchStore::Save(GameMode* match)
{
    // An online match is not kept, and leaves what is kept alone: it cannot go on
    // without its opponent (its connection and history are no stored state).
    if (sr::As<GameModeE>(match) != nullptr)
        return;
    if (match != nullptr)
    {
        // The stored deck: a new deck holding the same draw order in a new list,
        // and the very discard and in-play lists.
        CardDeck* old = sr::Ref<CardDeck>(match->deck);
        // Create fills a draw pile of its own, which the next line replaces with an empty list
        // before the cards are copied over in order.
        CardDeck* copy = CardDeck::Create();
        copy->drawPile = sr::New<CardList>();
        for (Card* card : *old->drawPile)
            copy->drawPile->Add(card);
        copy->discardPile = old->discardPile;
        copy->inPlay = old->inPlay;
        // The running match goes on with the copy as well, so its later draws leave the old deck's
        // draw pile alone.
        match->deck = copy;
    }
    // A null match gives a list with one null element, which Load returns as no saved match.
    GameModeList* list = ListOfOne<GameModeList>(match);
    List() = list;
    // Set before the write: if writing raises, memory already names this match while the file
    // still holds the earlier one.
    s_SavedThisRun = match;
    WriteStoreFile(kSavedMatchFile, list);
}

void SavedMatchStore::Forget(GameMode* match)
{
    MatchSession* session = MatchSession::GetInstance();
    const bool resumed = session->game == match && session->resumedFromSave;
    // The null test matters: after Save(nullptr) s_SavedThisRun is null too, and a null match
    // would compare equal to it.
    if (match != nullptr && (resumed || match == s_SavedThisRun))
        Save(nullptr);
}

bool SavedMatchStore::WouldReplace(GameMode* match)
{
    MatchSession* session = MatchSession::GetInstance();
    // Identity has to be settled before Load, because a match read from the file is a new object
    // and never equals the running one.
    if ((session->game == match && session->resumedFromSave) || match == s_SavedThisRun)
        return false;
    return Load() != nullptr;
}

GameMode* SavedMatchStore::Load()
{
    auto* list = static_cast<GameModeList*>(ReadStoreFile(kSavedMatchFile, sr::ClassOf<GameModeList>()));
    if (list == nullptr)
        return nullptr;
    // The list in memory is replaced even when the match in it has ended and null is returned.
    List() = list;
    GameMode* match = list->get_Count() == 0 ? nullptr : (*list)[0];
    // A match stored as it ended is nothing to resume.
    if (match != nullptr && match->IsOver())
        return nullptr;
    return match;
}

// --- level progress

LevelProgressList*& LevelProgressStore::List()
{
    static LevelProgressList* s_List = nullptr;
    if (s_List == nullptr)
        s_List = sr::New<LevelProgressList>();
    return s_List;
}

void LevelProgressStore::Load()
{
    auto* list = static_cast<LevelProgressList*>(ReadStoreFile(kProgressFile, sr::ClassOf<LevelProgressList>()));
    if (list != nullptr && list->get_Count() > 0 && (*list)[0] != nullptr)
    {
        List() = list;
        return;
    }
    if (list != nullptr)
        ReportDamaged(sr::ToUtf8(StoredFilePath(kProgressFile)), "it holds no progress record");
    // Added at the end, so it becomes element 0 only if the list was empty. A level recorded
    // earlier in this run keeps counting when the file is gone. The default record is not written
    // to disk.
    List()->Add(sr::New<LevelProgress>(0, false));
}

int32_t LevelProgressStore::BestLevel()
{
    LevelProgressList* list = List();
    return list->get_Count() == 0 ? 0 : sr::Ref<LevelProgress>((*list)[0])->level;
}

void LevelProgressStore::RecordLevel(int32_t level)
{
    // Reads the file first, so that the comparison is against the stored best and not an empty
    // list.
    Load();
    // An equal level is written again: with a best of 5, level 4 returns here, while 5 and 7 are
    // both stored. Recording level 0 over the default record therefore creates the file.
    if (level < BestLevel())
        return;
    LevelProgressList* list = ListOfOne<LevelProgressList>(sr::New<LevelProgress>(level, true));
    List() = list;
    WriteStoreFile(kProgressFile, list);
}

void LevelProgressStore::Reset()
{
    // Unlike the default made by Load, this level 0 is marked as written and stored. The new-level
    // flag keeps its value.
    LevelProgressList* list = ListOfOne<LevelProgressList>(sr::New<LevelProgress>(0, true));
    List() = list;
    WriteStoreFile(kProgressFile, list);
}

int32_t LevelProgressStore::GetNewLevelFlag()
{
    return Engine().GetInt(kNewLevelFlagKey, 0);
}

void LevelProgressStore::SetNewLevelFlag(int32_t value)
{
    Engine().SetInt(kNewLevelFlagKey, value);
}

// --- options

SavedOptionsList*& OptionsStore::List()
{
    static SavedOptionsList* s_List = nullptr;
    if (s_List == nullptr)
        s_List = sr::New<SavedOptionsList>();
    return s_List;
}

SavedOptions* OptionsStore::Load()
{
    auto* list = static_cast<SavedOptionsList*>(ReadStoreFile(kOptionsFile, sr::ClassOf<SavedOptionsList>()));
    // Defaults are returned without entering the list in memory, so get_List shows them only once
    // they have been saved.
    if (list == nullptr)
        return sr::New<SavedOptions>();
    if (list->get_Count() == 0 || (*list)[0] == nullptr)
    {
        ReportDamaged(sr::ToUtf8(StoredFilePath(kOptionsFile)), "it holds no options record");
        return sr::New<SavedOptions>();
    }
    List() = list;
    return (*list)[0];
}

void OptionsStore::Save(SavedOptions* options)
{
    SavedOptionsList* list = ListOfOne<SavedOptionsList>(options);
    List() = list;
    WriteStoreFile(kOptionsFile, list);
}

int32_t OptionsStore::GetPresetHintAShown()
{
    // The hint flags live in the preferences, apart from the options file, so saving options does
    // not change them. A key never set reads as 0.
    return Engine().GetInt(kPresetHintAKey, 0);
}

int32_t OptionsStore::GetPresetHintBShown()
{
    return Engine().GetInt(kPresetHintBKey, 0);
}

void OptionsStore::SetPresetHintAShown(int32_t value)
{
    Engine().SetInt(kPresetHintAKey, value);
}

void OptionsStore::SetPresetHintBShown(int32_t value)
{
    Engine().SetInt(kPresetHintBKey, value);
}
}
