// The sound player over 17 real audio sources on the kit's manual output: the
// sound-id table as heard, delayed plays, the two-part end music overlapping by
// 1.5 s and the clip-end signal, on the fake clock at 1/30 s frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Game/Presentation/Tests/FrameClock.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Modules/Audio/Tests/AudioSceneTest.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

namespace
{
namespace S = SedgeEngine;

// Counts the ClipFinished signals, outside the fixture so that the handler can be a lambda without
// captures.
int g_ClipsFinished = 0;

class GameSoundPlayerTest : public audiotest::AudioSceneTest
{
protected:
    void SetUp() override
    {
        AudioSceneTest::SetUp();
        ASSERT_TRUE(StartPresentationTests());
        LeanTween::reset();
        g_ClipsFinished = 0;
        MakeListener();
        GameObject& host = MakeObject("Transform");
        m_Player = S::Typed::AddComponent<GameSoundPlayer>(Wrap(&host));
        ASSERT_NE(m_Player, nullptr);
        // Slot n is the same source in m_Sources and in the player's field sourceN, which lets the
        // tests compare what the player started with plain slot numbers.
        for (int32_t slot = 0; slot < 17; ++slot)
        {
            AudioSource& source = MakeSource();
            m_Sources.push_back(&source);
            m_Player->*SourceField(slot) = static_cast<S::AudioSource*>(ManagedWrapperForObject(&source));
        }
    }
    void TearDown() override
    {
        // Called by hand while the sources still exist, ahead of the base class taking the scene
        // down.
        m_Player->OnDisable();
        AudioSceneTest::TearDown();
    }
    using Field = S::AudioSource* GameSoundPlayer::*;
    // Turns a slot number into the matching member of the player, so the 17 separate fields can be
    // filled in a loop. The slot is not checked and must be 0 to 16.
    static Field SourceField(int32_t slot)
    {
        static const Field fields[] = {
            &GameSoundPlayer::source0,  &GameSoundPlayer::source1,  &GameSoundPlayer::source2,  &GameSoundPlayer::source3,
            &GameSoundPlayer::source4,  &GameSoundPlayer::source5,  &GameSoundPlayer::source6,  &GameSoundPlayer::source7,
            &GameSoundPlayer::source8,  &GameSoundPlayer::source9,  &GameSoundPlayer::source10, &GameSoundPlayer::source11,
            &GameSoundPlayer::source12, &GameSoundPlayer::source13, &GameSoundPlayer::source14, &GameSoundPlayer::source15,
            &GameSoundPlayer::source16};
        return fields[slot];
    }
    static S::GameObject* Wrap(GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); }
    // The slots come out in ascending order, so expected lists must be written that way too.
    std::vector<int32_t> Playing()
    {
        std::vector<int32_t> playing;
        for (int32_t slot = 0; slot < 17; ++slot)
            if (m_Sources[slot]->IsPlaying())
                playing.push_back(slot);
        return playing;
    }
    void StopAll()
    {
        for (AudioSource* source : m_Sources)
            source->Stop(true);
    }

    GameSoundPlayer* m_Player = nullptr;
    std::vector<AudioSource*> m_Sources;
};

TEST_F(GameSoundPlayerTest, EachIdPlaysAndStopsItsOwnSource)
{
    struct Case
    {
        int32_t id;
        std::vector<int32_t> plays;
    };
    // Ids and slots part ways after 12. Id 13 plays nothing, and ids 14 and 15 play slots 15 and
    // 16, because slots 13 and 14 hold the two parts of the end music. Ids outside the table, such
    // as -1 and 16, are ignored without an error.
    const Case cases[] = {{0, {0}}, {3, {3}}, {6, {6}}, {12, {12}}, {13, {}}, {14, {15}}, {15, {16}}, {16, {}}, {-1, {}}};
    for (const Case& c : cases)
    {
        StopAll();
        m_Player->Play(c.id);
        EXPECT_EQ(Playing(), c.plays) << c.id;
    }

    // Stopping: 13 stops the end music's second part; 14 and 15 stop nothing.
    struct StopCase
    {
        int32_t id;
        std::vector<int32_t> left;
    };
    const StopCase stops[] = {{5, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                              {13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16}},
                              {14, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                              {15, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}};
    for (const StopCase& c : stops)
    {
        // Every source is started again for each case, so the one slot missing from the result is
        // the one Stop silenced.
        for (AudioSource* source : m_Sources)
            source->Play(0);
        m_Player->Stop(c.id);
        EXPECT_EQ(Playing(), c.left) << c.id;
    }
}

TEST_F(GameSoundPlayerTest, ADelayedPlayWaitsOnlyForTheTwoLateSources)
{
    struct Case
    {
        int32_t id;
        float delay;
        int32_t source;
        bool scheduled;
    };
    // Id 3 ignores its delay and starts at once. Ids 14 and 15 are scheduled, but a negative delay
    // makes 14 start at once as well.
    const Case cases[] = {{3, 2.0f, 3, false}, {14, 2.0f, 15, true}, {15, 0.5f, 16, true}, {14, -1.0f, 15, false}};
    for (const Case& c : cases)
    {
        StopAll();
        Frame();
        m_Player->PlayDelayed(c.id, c.delay);
        // A source waiting for its scheduled start already counts as playing, so this shows only
        // which source was chosen. Whether it waits is read from IsStartScheduled below.
        EXPECT_EQ(Playing(), std::vector<int32_t>{c.source}) << c.id << " " << c.delay;
        Frame();
        EXPECT_EQ(m_Sources[c.source]->IsStartScheduled(), c.scheduled) << c.id << " " << c.delay;
    }
    StopAll();
    m_Player->PlayDelayed(13, 1.0f);
    m_Player->PlayDelayed(16, 1.0f);
    EXPECT_TRUE(Playing().empty());
}

TEST_F(GameSoundPlayerTest, TheEndMusicsSecondPartStartsOneAndAHalfSecondsBeforeTheFirstEnds)
{
    m_Sources[13]->GetAudioClip()->m_Length = 4.0f;
    // Must exist before the music starts: it installs the delayed-call manager that runs the
    // sequence's wait, and puts the former one back at the end of the test.
    FrameClock frames;
    m_Player->PlayEndMusic();
    EXPECT_EQ(Playing(), std::vector<int32_t>{13});
    const int frame = frames.FramesUntil([&] { return m_Sources[14]->IsPlaying(); }, 120);
    // The wait is 4.0 - 1.5 = 2.5 s, or 75 frames, with one frame of slack for rounding. If the
    // second part never started, FramesUntil would return -1 and fail here.
    EXPECT_NEAR(frame, 75, 1); // 2.5 s

    // The same steps by hand: play and wait, then the second part.
    StopAll();
    // Driven directly, so no time passes between the steps: the first MoveNext starts slot 13 and
    // hands out the wait, the second starts slot 14 and ends the routine.
    auto* routine = sr::New<SoundSequenceRoutine>(m_Player->source13, m_Player->source14, GameSoundPlayer::kEndMusicOverlap);
    ASSERT_TRUE(routine->MoveNext());
    auto* wait = dynamic_cast<S::WaitForSeconds*>(routine->get_Current());
    ASSERT_NE(wait, nullptr);
    EXPECT_FLOAT_EQ(wait->m_Seconds, 2.5f);
    EXPECT_EQ(Playing(), std::vector<int32_t>{13});
    EXPECT_FALSE(routine->MoveNext());
    // The first part is still playing, as the routine does not stop it when the second begins.
    EXPECT_EQ(Playing(), (std::vector<int32_t>{13, 14}));
}

TEST_F(GameSoundPlayerTest, TheLandingSoundSignalsTheEndOfItsClip)
{
    m_Sources[6]->GetAudioClip()->m_Length = 0.5f;
    FrameClock frames;
    // Nobody listening: the sequence ends quietly.
    m_Player->PlayAndSignal();
    // The 0.5 s clip needs 15 frames. Running 20 makes sure this sequence is over before a handler
    // is added, or its signal would be counted with the next one.
    frames.Frames(20);
    EXPECT_EQ(g_ClipsFinished, 0);

    auto* onFinished = System::Action<>::FromLambda([] { ++g_ClipsFinished; });
    GameSoundPlayer::ClipFinished.Add(onFinished);
    m_Player->PlayAndSignal();
    EXPECT_EQ(Playing(), std::vector<int32_t>{6});
    const int frame = frames.FramesUntil([] { return g_ClipsFinished > 0; }, 40);
    EXPECT_NEAR(frame, 15, 1);
    // A further 20 frames would reveal a second signal from the same play.
    frames.Frames(20);
    EXPECT_EQ(g_ClipsFinished, 1);
    GameSoundPlayer::ClipFinished.Remove(onFinished);

    // A source without a clip cannot be timed.
    m_Sources[6]->SetAudioClip(nullptr);
    // The wait is worked out from the clip's length, so the very first step raises the script
    // error when there is no clip.
    auto* routine = sr::New<SoundSequenceRoutine>(m_Player->source6, nullptr, 0.0f);
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { routine->MoveNext(); }));
}
}
