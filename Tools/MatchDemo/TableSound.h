#pragma once
// The match demo's sound: the sound kit opened on the disk writer (pumped a
// frame's worth at a time, so the file follows the fixed frames) or on the
// default output for the window, the game's sounds synthesised from their
// recipes onto the sound player's sources, a line per sound started, and at
// the end the written file's level just after every start.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioManager;
class SoundManager;
class GameObject;
struct GameSoundPlayer;

namespace MatchDemo
{
class TableSound
{
public:
    TableSound();
    ~TableSound();
    TableSound(const TableSound&) = delete;
    TableSound& operator=(const TableSound&) = delete;

    // With a path the kit writes there without a thread of its own; with none
    // it plays on the default output. False after a line on stderr.
    bool Start(const std::string& wavPath, int frameRate);
    // Every source of the player gets its sound, synthesised from the recipe
    // "NN-*.sound" in `folder` (NN the source's slot). False after a line on stderr.
    bool LoadSounds(GameSoundPlayer& player, const std::string& folder);
    // After a frame: a line for each source started in it (through `log`), then
    // the frame's share of the mix written.
    template<class Log>
    void AfterFrame(Log&& log)
    {
        for (const std::string& line : Started())
            log(line.c_str());
        Mix();
    }
    // Closes the kit; with a file, reads it back and prints the level after
    // each start. False when a started sound left the file silent there.
    bool Finish();

private:
    std::vector<std::string> Started();
    void Mix();

    struct Start_
    {
        int source;
        uint64_t sample;
    };
    std::unique_ptr<AudioManager> m_Manager;
    std::unique_ptr<SoundManager> m_Sounds;
    GameSoundPlayer* m_Player = nullptr;
    std::vector<bool> m_WasPlaying;
    std::vector<const void*> m_Channels;
    std::vector<Start_> m_Starts;
    std::vector<int> m_Made;
    std::string m_WavPath;
    int m_FrameRate = 30;
    uint64_t m_Frames = 0;
    uint64_t m_Mixed = 0;
};
}
