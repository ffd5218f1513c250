/*
 * Describes the game's enums, classes, fields and methods to the script runtime under the names
 * given as strings. RegisterGame is the entry point: it runs the four helpers here, then
 * RegisterOnline and RegisterServices, on one image and only once. Each helper builds an entry by
 * chaining calls onto what DefineEnum, DefineClass or DefineInterface returns. The strings are
 * separate from the C++ identifiers, so renaming a member in C++ leaves its registered name as it
 * was until the string is changed too.
 */
#include "Game/GameModule.h"

#include "Game/AiOpponent.h"
#include "Game/OnlineMatchManager.h"
#include "Game/OptionsMenu.h"
#include "Game/Services/ServicesModule.h"
#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/Stores.h"
#include "Game/TurnDriver.h"
#include "Game/TutorialMode.h"

namespace Game
{
namespace
{
// Marks a class as serialisable. It goes on the match modes and on the objects a match holds, such
// as its board, hands, deck and cards, because storing a match means storing that whole graph.
// BinaryFormatter identifies classes and members by name, so changing a string in a class with
// this flag affects whether data stored earlier can still be read.
constexpr uint32_t kStored = sr::kClassSerializable;

// Runs ahead of RegisterCards, so Direction and CardDistance, used by Card's fields, and
// PlayerColour, used by PlayerHand's, are already described there. The reverse also occurs:
// CardTarget and IsPlayable take a card or a hand, whose classes come later, so the descriptions
// are complete only when RegisterGame has finished.
void RegisterBoard(sr::Image* image)
{
    // CellOwner shares the names ColourA and ColourB with PlayerColour below.
    // GameMode::PlayCardStep casts a player's colour straight to a CellOwner, so both colours need
    // the same numbers in the two enums; Blocked, Neutral and Empty have no player colour behind
    // them.
    sr::DefineEnum<CellOwner>(image, "Game", "CellOwner")
        .EnumValue("ColourA", CellOwner::ColourA)
        .EnumValue("ColourB", CellOwner::ColourB)
        .EnumValue("Blocked", CellOwner::Blocked)
        .EnumValue("Neutral", CellOwner::Neutral)
        .EnumValue("Empty", CellOwner::Empty);
    sr::DefineEnum<PlayerColour>(image, "Game", "PlayerColour")
        .EnumValue("ColourA", PlayerColour::ColourA)
        .EnumValue("ColourB", PlayerColour::ColourB);
    // Eight directions and three distances make up the 24 cards. Card::CatalogueIndex computes
    // distance * 8 + direction, so a distance valued 2 with a direction valued 5 gives 21. A
    // direction valued 8 would collide: at distance 0 it gives the same index as direction 0 at
    // distance 1.
    sr::DefineEnum<Direction>(image, "Game", "Direction")
        .EnumValue("Up", Direction::Up)
        .EnumValue("Right", Direction::Right)
        .EnumValue("Left", Direction::Left)
        .EnumValue("Down", Direction::Down)
        .EnumValue("UpRight", Direction::UpRight)
        .EnumValue("UpLeft", Direction::UpLeft)
        .EnumValue("DownRight", Direction::DownRight)
        .EnumValue("DownLeft", Direction::DownLeft);
    sr::DefineEnum<CardDistance>(image, "Game", "CardDistance")
        .EnumValue("One", CardDistance::One)
        .EnumValue("Two", CardDistance::Two)
        .EnumValue("Three", CardDistance::Three);
    sr::DefineClass<BoardCoord, System::Object>(image, "Game", "BoardCoord")
        .Flags(kStored)
        .Field("x", &BoardCoord::x)
        .Field("y", &BoardCoord::y);
    sr::DefineClass<BoardCell, System::Object>(image, "Game", "BoardCell")
        .Flags(kStored)
        .Field("owner", &BoardCell::owner)
        .Field("coord", &BoardCell::coord);
    // Only cells and crown are fields; scores and legal moves are worked out from them by the
    // methods. The strings in braces name the parameters from left to right, so IsPlayable takes
    // the player first and the card second, and a change of the C++ order has to be repeated here.
    sr::DefineClass<Board, System::Object>(image, "Game", "Board")
        .Flags(kStored)
        .Field("cells", &Board::cells)
        .Field("crown", &Board::crown)
        .Method<&Board::Create>("Create")
        .Method<&Board::get_crown>("get_crown")
        .Method<&Board::set_crown>("set_crown", {"value"})
        .Method<&Board::Clone>("Clone")
        .Method<&Board::GetCell>("GetCell", {"coord"})
        .Method<&Board::SetCrownCellOwner>("SetCrownCellOwner", {"owner"})
        .Method<&Board::Step>("Step", {"steps", "direction"})
        .Method<&Board::CardTarget>("CardTarget", {"card"})
        .Method<&Board::IsPlayable>("IsPlayable", {"player", "card"})
        .Method<&Board::IsBlocked>("IsBlocked", {"player", "cell"})
        .Method<&Board::AiMoveClass>("AiMoveClass", {"card", "player"})
        .Method<&Board::GroupScore>("GroupScore", {"owner"})
        .Method<&Board::Scores>("Scores")
        .Method<&Board::OnDeserialization>("OnDeserialization", {"sender"});
    // Goes without kStored because Compute derives it from a board: a resumed match asks its board
    // for the scores again.
    sr::DefineClass<ScorePair, System::Object>(image, "Game", "ScorePair")
        .Field("scoreA", &ScorePair::scoreA)
        .Field("scoreB", &ScorePair::scoreB)
        .Method<&ScorePair::Compute>("Compute", {"board"});
}

void RegisterCards(sr::Image* image)
{
    // GameMode::IsOver counts a card in any state but Hidden as one that may still be played, so a
    // further state added here would count as playable there too.
    sr::DefineEnum<CardState>(image, "Game", "CardState")
        .EnumValue("Hidden", CardState::Hidden)
        .EnumValue("InHand", CardState::InHand)
        .EnumValue("Selected", CardState::Selected);
    sr::DefineEnum<Controller>(image, "Game", "Controller")
        .EnumValue("Computer", Controller::Computer)
        .EnumValue("Local", Controller::Local)
        .EnumValue("Remote", Controller::Remote);
    // Leaves out highlighted, which is display state and never stored. handSlot has to be kept
    // with the card, because PlayCardStep uses it as the index of the slot to empty, also in a
    // match that was resumed.
    sr::DefineClass<Card, System::Object>(image, "Game", "Card")
        .Flags(kStored)
        .Field("distance", &Card::distance)
        .Field("direction", &Card::direction)
        .Field("state", &Card::state)
        .Field("handSlot", &Card::handSlot)
        .Field("tapLocked", &Card::tapLocked)
        .Method<&Card::OnDeserialization>("OnDeserialization", {"sender"});
    // Defined ahead of CardHolder, which names it through Interface. PlayCardStep gets its card
    // through this interface alone, so it works the same with a headless CardHolder as with a card
    // view on the screen.
    sr::DefineInterface<ICardHolder>(image, "Game", "ICardHolder").Method<&ICardHolder::get_Card>("get_Card");
    sr::DefineClass<CardHolder, System::Object>(image, "Game", "CardHolder")
        .Interface<ICardHolder>()
        .Field("card", &CardHolder::card)
        .Method<&CardHolder::get_Card>("get_Card");
    // CardDeck::Create has two overloads, and the static_cast picks the one without parameters; a
    // bare &CardDeck::Create would be ambiguous and fail to compile. The overload that takes a
    // given card order has no entry. All three piles are fields, so a stored deck keeps the order
    // of its draw pile as well as the cards already used.
    sr::DefineClass<CardDeck, System::Object>(image, "Game", "CardDeck")
        .Flags(kStored)
        .Field("drawPile", &CardDeck::drawPile)
        .Field("discardPile", &CardDeck::discardPile)
        .Field("inPlay", &CardDeck::inPlay)
        .Method<static_cast<CardDeck* (*)()>(&CardDeck::Create)>("Create")
        .Method<&CardDeck::BuildCardSet>("BuildCardSet")
        .Method<&CardDeck::Shuffle>("Shuffle")
        .Method<&CardDeck::IsEmpty>("IsEmpty")
        .Method<&CardDeck::Draw>("Draw")
        .Method<&CardDeck::Refill>("Refill")
        .Method<&CardDeck::AddToInPlay>("AddToInPlay", {"card"})
        .Method<&CardDeck::Discard>("Discard", {"card"})
        .Method<&CardDeck::get_drawPile>("get_drawPile")
        .Method<&CardDeck::set_drawPile>("set_drawPile", {"value"})
        .Method<&CardDeck::get_discardPile>("get_discardPile")
        .Method<&CardDeck::set_discardPile>("set_discardPile", {"value"})
        .Method<&CardDeck::get_inPlay>("get_inPlay")
        .Method<&CardDeck::set_inPlay>("set_inPlay", {"value"})
        .Method<&CardDeck::OnDeserialization>("OnDeserialization", {"sender"});
    // The static Instance is registered as get_Instance, the form a script property getter takes;
    // AiOpponent below does the same. The pointer behind it, s_Instance, is not listed as a field.
    sr::DefineClass<CardCatalogue, System::Object>(image, "Game", "CardCatalogue")
        .Field("cards", &CardCatalogue::cards)
        .Method<&CardCatalogue::Instance>("get_Instance");
    // fillSlot is stored with the hand, but its value does not outlast a resume:
    // GameMode::CopySharedFrom sets it to 0 in both hands when a running mode takes over a stored
    // match.
    sr::DefineClass<PlayerHand, System::Object>(image, "Game", "PlayerHand")
        .Flags(kStored)
        .Field("cards", &PlayerHand::cards)
        .Field("handSize", &PlayerHand::handSize)
        .Field("controller", &PlayerHand::controller)
        .Field("colour", &PlayerHand::colour)
        .Field("heroes", &PlayerHand::heroes)
        .Field("fillSlot", &PlayerHand::fillSlot)
        .Field("shownHeroes", &PlayerHand::shownHeroes)
        .Method<&PlayerHand::CardsInHand>("CardsInHand")
        .Method<&PlayerHand::PlayableCount>("PlayableCount")
        .Method<&PlayerHand::InHandCount>("InHandCount")
        .Method<&PlayerHand::AllCardsRevealed>("AllCardsRevealed")
        .Method<&PlayerHand::PlaceCard>("PlaceCard", {"card"})
        .Method<&PlayerHand::OnDeserialization>("OnDeserialization", {"sender"});
}

// Defines GameMode before the modes that derive from it. Those entries name it as their base and
// list just what they add, so a field shared by the modes belongs in the GameMode entry and not in
// each of them.
void RegisterModes(sr::Image* image)
{
    sr::DefineClass<GameModeError, System::Exception>(image, "Game", "GameModeError");
    sr::DefineClass<MatchSettings, System::Object>(image, "Game", "MatchSettings")
        .Field("mode", &MatchSettings::mode)
        .Field("parameter", &MatchSettings::parameter);
    // The eight VirtualMethod entries follow the order in which GameMode declares the operations,
    // its slot order, so a new operation has to take the same place in both lists. TurnSignal and
    // ResumeSettings are virtual in C++ too but have no entry. current must refer to the same
    // object as player1 or player2; OnDeserialization refuses a loaded match in which it does not.
    sr::DefineClass<GameMode, System::Object>(image, "Game", "GameMode")
        .Flags(kStored)
        .Field("board", &GameMode::board)
        .Field("player1", &GameMode::player1)
        .Field("player2", &GameMode::player2)
        .Field("deck", &GameMode::deck)
        .Field("current", &GameMode::current)
        .Field("tokensLeft", &GameMode::tokensLeft)
        .VirtualMethod<&GameMode::ModeKey>("ModeKey")
        .VirtualMethod<&GameMode::HandAngle>("HandAngle")
        .VirtualMethod<&GameMode::Restart>("Restart")
        .VirtualMethod<&GameMode::ApplyMove>("ApplyMove", {"origin", "holder", "player"})
        .VirtualMethod<&GameMode::RevealCard>("RevealCard", {"origin", "holder", "player"})
        .VirtualMethod<&GameMode::ReceivePayload>("ReceivePayload", {"content"})
        .VirtualMethod<&GameMode::NextTurn>("NextTurn")
        .VirtualMethod<&GameMode::CopyFrom>("CopyFrom", {"other"})
        .Method<&GameMode::get_board>("get_board")
        .Method<&GameMode::get_player1>("get_player1")
        .Method<&GameMode::get_player2>("get_player2")
        .Method<&GameMode::get_deck>("get_deck")
        .Method<&GameMode::get_current>("get_current")
        .Method<&GameMode::get_tokensLeft>("get_tokensLeft")
        .Method<&GameMode::set_tokensLeft>("set_tokensLeft", {"value"})
        .Method<&GameMode::Scores>("Scores")
        .Method<&GameMode::CheckGameOver>("CheckGameOver")
        .Method<&GameMode::EndTurn>("EndTurn", {"player"})
        .Method<&GameMode::Winner>("Winner")
        .Method<&GameMode::DeclareResult>("DeclareResult", {"reason", "colour"})
        .Method<&GameMode::OnDeserialization>("OnDeserialization", {"sender"});
    // GameModeFactory creates this class for kModeComputer and hands it the difficulty from
    // MatchSettings. As a field of a stored class the difficulty travels with the match, while
    // MatchSettings itself is not stored.
    sr::DefineClass<GameModeC, GameMode>(image, "Game", "GameModeC").Flags(kStored).Field("difficulty", &GameModeC::difficulty);
    // Adds no state, yet needs its own entry and flag: a stored two-player match is an object of
    // this class, not of GameMode.
    sr::DefineClass<GameModeD, GameMode>(image, "Game", "GameModeD").Flags(kStored);
    sr::DefineClass<BoardSetup, System::Object>(image, "Game", "BoardSetup")
        .Flags(kStored)
        .Field("sceneObjectName", &BoardSetup::sceneObjectName)
        .Field("title", &BoardSetup::title)
        .Field("cellsA", &BoardSetup::cellsA)
        .Field("cellsB", &BoardSetup::cellsB)
        .Field("blockedCells", &BoardSetup::blockedCells)
        .Field("neutralCells", &BoardSetup::neutralCells)
        .Field("markerCell", &BoardSetup::markerCell)
        .Field("handSizeA", &BoardSetup::handSizeA)
        .Field("heroesA", &BoardSetup::heroesA)
        .Field("handSizeB", &BoardSetup::handSizeB)
        .Field("heroesB", &BoardSetup::heroesB)
        .Field("tokens", &BoardSetup::tokens)
        .Field("aiLevel", &BoardSetup::aiLevel);
    sr::DefineClass<GameModeA, GameMode>(image, "Game", "GameModeA").Flags(kStored).Field("turnCount", &GameModeA::turnCount);
    sr::DefineClass<GameModeB, GameMode>(image, "Game", "GameModeB")
        .Flags(kStored)
        .Field("levelRow", &GameModeB::levelRow)
        .Field("restarted", &GameModeB::restarted)
        .Field("setup", &GameModeB::setup)
        .Method<&GameModeB::OnDeserialization>("OnDeserialization", {"sender"});
    // Subscribe and Unsubscribe are registered as add_TurnSignal and remove_TurnSignal, the
    // accessor names of a script event, so renaming either string breaks that pair. The other
    // modes in this function have no such entries.
    sr::DefineClass<GameModeF, GameMode>(image, "Game", "GameModeF")
        .Flags(kStored)
        .Field("deckOrder", &GameModeF::deckOrder)
        .Field("firstScriptCards", &GameModeF::firstScriptCards)
        .Field("firstScriptSlots", &GameModeF::firstScriptSlots)
        .Field("secondScriptCards", &GameModeF::secondScriptCards)
        .Field("secondScriptSlots", &GameModeF::secondScriptSlots)
        .Field("freeSteps", &GameModeF::freeSteps)
        .Field("fillSteps", &GameModeF::fillSteps)
        .Field("opponentScript", &GameModeF::opponentScript)
        .Field("guidance", &GameModeF::guidance)
        .Field("fillCount", &GameModeF::fillCount)
        .Field("opponentIndex", &GameModeF::opponentIndex)
        .Field("step", &GameModeF::step)
        .Method<&GameModeF::GuidedSlot>("GuidedSlot")
        .Method<&GameModeF::Subscribe>("add_TurnSignal", {"value"})
        .Method<&GameModeF::Unsubscribe>("remove_TurnSignal", {"value"})
        .Method<&GameModeF::GetStoredInt>("GetStoredInt")
        .Method<&GameModeF::SetStoredInt>("SetStoredInt", {"stage"})
        .Method<&GameModeF::GetMenuUnlocked>("GetMenuUnlocked")
        .Method<&GameModeF::SetMenuUnlocked>("SetMenuUnlocked", {"value"})
        .Method<&GameModeF::OnDeserialization>("OnDeserialization", {"sender"});
    // The session is not a stored class: it points to the running match, and only the match is
    // saved. resumedFromSave has no entry either; StartMatch clears it and CopySharedFrom sets it
    // when the running match takes over a stored one.
    sr::DefineClass<MatchSession, System::Object>(image, "Game", "MatchSession")
        .Field("game", &MatchSession::game)
        .Method<&MatchSession::GetInstance>("GetInstance")
        .Method<&MatchSession::Reset>("Reset")
        .Method<&MatchSession::StartMatch>("StartMatch", {"settings"})
        .Method<&MatchSession::get_game>("get_game");
    sr::DefineClass<GameModeFactory, System::Object>(image, "Game", "GameModeFactory").Method<&GameModeFactory::Create>("Create", {"settings"});
    sr::DefineClass<MoveHistory, System::Object>(image, "Game", "MoveHistory")
        .Field("moves", &MoveHistory::moves)
        .Method<&MoveHistory::Add>("Add", {"code"})
        .Method<&MoveHistory::get_Count>("get_Count");
    sr::DefineClass<MoveEvaluation, System::Object>(image, "Game", "MoveEvaluation")
        .Field("found", &MoveEvaluation::found)
        .Field("value", &MoveEvaluation::value)
        .Field("cardIndex", &MoveEvaluation::cardIndex)
        .Field("isHero", &MoveEvaluation::isHero)
        .Field("hasReply", &MoveEvaluation::hasReply)
        .Field("oppValue", &MoveEvaluation::oppValue)
        .Field("replyIndex", &MoveEvaluation::replyIndex)
        .Field("replyIsHero", &MoveEvaluation::replyIsHero);
    sr::DefineClass<AiOpponent, System::Object>(image, "Game", "AiOpponent")
        .Method<&AiOpponent::Instance>("get_Instance")
        .Method<&AiOpponent::ChooseMove>("ChooseMove", {"difficulty", "board", "crown", "player1", "player2"})
        .Method<&AiOpponent::Evaluate>("Evaluate", {"board", "mover", "replier", "moverHeroes", "replierHeroes", "level"})
        .Method<&AiOpponent::HeroWeight>("HeroWeight", {"player", "level", "ownMove", "tokensLeft", "isHeroMove"});
    // Carries no kStored, as it drives a match from outside and is not among the fields of
    // GameMode.
    sr::DefineClass<TurnDriver, System::Object>(image, "Game", "TurnDriver")
        .Field("mode", &TurnDriver::mode)
        .Field("signals", &TurnDriver::signals)
        .Field("record", &TurnDriver::record)
        .Field("signalHandler", &TurnDriver::signalHandler)
        .Field("overHandler", &TurnDriver::overHandler)
        .Field("localLevel", &TurnDriver::localLevel)
        .Field("turns", &TurnDriver::turns)
        .Field("fallbacks", &TurnDriver::fallbacks)
        .Field("over", &TurnDriver::over)
        .Method<&TurnDriver::PlayTurn>("PlayTurn")
        .Method<&TurnDriver::PlayToEnd>("PlayToEnd", {"maxTurns"});
}

// Covers data that lives outside a match. LevelProgress and SavedOptions are stored classes of
// their own, so they can be kept while no match is saved.
void RegisterStores(sr::Image* image)
{
    sr::DefineClass<LevelProgress, System::Object>(image, "Game", "LevelProgress")
        .Flags(kStored)
        .Field("level", &LevelProgress::level)
        .Field("written", &LevelProgress::written);
    // spareFlag and spareNumber are registered like the three switches and are therefore part of
    // the stored class; removing either changes what is written and read.
    sr::DefineClass<SavedOptions, System::Object>(image, "Game", "SavedOptions")
        .Flags(kStored)
        .Field("musicOn", &SavedOptions::musicOn)
        .Field("effectsOn", &SavedOptions::effectsOn)
        .Field("vibrationOn", &SavedOptions::vibrationOn)
        .Field("spareFlag", &SavedOptions::spareFlag)
        .Field("spareNumber", &SavedOptions::spareNumber);
    sr::DefineEnum<OptionRow>(image, "Game", "OptionRow")
        .EnumValue("Music", OptionRow::Music)
        .EnumValue("Effects", OptionRow::Effects)
        .EnumValue("Vibration", OptionRow::Vibration)
        .EnumValue("Language", OptionRow::Language);
    // Has the engine's MonoBehaviour as its base, unlike the other classes in this file, which
    // build on System::Object, System::Exception or GameMode.
    sr::DefineClass<OptionsMenu, SedgeEngine::MonoBehaviour>(image, "Game", "OptionsMenu")
        .Method<&OptionsMenu::GetLanguage>("GetLanguage")
        .Method<&OptionsMenu::SetLanguage>("SetLanguage", {"code"});
}
}

void RegisterGame(sr::Image* image)
{
    // One flag for the whole process, not one per image: a second call returns at once even when
    // it passes a different image.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the helpers run, so a nested call during registration returns as well. For the
    // same reason a registration that raised partway would not be started again by a later call.
    s_Registered = true;
    RegisterBoard(image);
    RegisterCards(image);
    RegisterModes(image);
    RegisterStores(image);
    // Runs when the board, cards, modes and stores are already described, as does RegisterServices
    // after it.
    RegisterOnline(image);
    RegisterServices(image);
}
}
