// The scene watch's judgement of a world matrix, and its frame over every object of a scene.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Game/EngineServices.h"
#include "Game/Presentation/Match/SceneWatch.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

using Presentation::SceneWatch;

TEST(SceneWatch, JudgesAWorldMatrix)
{
    // A crown popped to twice its size, turned, standing at a cell.
    const float popped[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 1, 0, 1.5f, -2.0f, 0.1f, 1};
    EXPECT_EQ("", SceneWatch::Problem(popped, false));
    struct Case
    {
        int index;
        float value;
        bool onCanvas;
        const char* problem;
    };
    const Case cases[] = {
        {5, std::numeric_limits<float>::quiet_NaN(), false, "value 5 is nan"},
        {10, std::numeric_limits<float>::infinity(), true, "value 10 is inf"},
        {1, 200.0f, false, "axis 0 is scaled 200 times"},
        {1, 95.0f, false, ""}, // the widest score bar
        {13, -5000.0f, false, "the position's coordinate 1 is -5000"},
        {13, -5000.0f, true, ""}, // a canvas's pixels
        {14, 20000.0f, true, "the position's coordinate 2 is 20000"},
    };
    for (const Case& c : cases)
    {
        float m[16];
        std::copy(popped, popped + 16, m);
        m[c.index] = c.value;
        EXPECT_EQ(c.problem, SceneWatch::Problem(m, c.onCanvas)) << c.index << " " << c.value;
    }
}

// Every object of the scene is watched, one on a canvas (a canvas rectangle or
// below one) in the canvas's pixels; the first object out of bounds is one
// error line naming it, and the summary counts it.
TEST(SceneWatch, WatchesEveryObjectOfTheScene)
{
    ASSERT_TRUE(StartPresentationTests());
    Game::HeadlessServices services;
    services.printErrors = false;
    Game::SetEngineServices(&services);
    const char* plain[] = {"Transform"};
    const char* onCanvas[] = {"RectTransform"};
    struct Case
    {
        const char* name;
        int canvas; // 0 none, 1 a canvas rectangle, 2 below one
        Vector3f position;
        float scale;
        const char* error; // empty: within bounds
    };
    const Case cases[] = {
        {"Cell", 0, Vector3f(4.5f, -3.0f, 0.0f), 1.0f, ""},
        {"Bar", 0, Vector3f(1.35f, -4.9f, 0.0f), 95.0f, ""},
        {"Panel", 1, Vector3f(960.0f, 3000.0f, 0.0f), 1.0f, ""},
        {"Jingle", 2, Vector3f(960.0f, 3000.0f, 0.0f), 1.0f, ""},
        {"Far", 0, Vector3f(0.0f, 3000.0f, 0.0f), 1.0f, "the position's coordinate 1 is 3000"},
        {"Beyond", 2, Vector3f(0.0f, 30000.0f, 0.0f), 1.0f, "the position's coordinate 1 is 30000"},
        {"Huge", 0, Vector3f(0.0f, 0.0f, 0.0f), 500.0f, "axis 0 is scaled 500 times"},
        {"Lost", 0, Vector3f(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f), 1.0f, "value 12 is nan"},
    };
    for (const Case& c : cases)
    {
        SceneWatch::Reset();
        services.errors.clear();
        std::vector<GameObject*> made;
        for (const char* name : {"Canvas", c.name, "Crown"})
        {
            const bool named = std::string(name) == c.name;
            GameObject& go = CreateGameObject(name, (named && c.canvas == 1) || (!named && c.canvas == 2) ? onCanvas : plain, 1);
            if (named && c.canvas == 2)
                go.QueryComponent<Transform>()->SetParent(made[0]->QueryComponent<Transform>());
            if (named)
            {
                go.QueryComponent<Transform>()->SetPosition(c.position);
                go.QueryComponent<Transform>()->SetLocalScale(Vector3f(c.scale, 1.0f, 1.0f));
            }
            made.push_back(&go);
        }
        SceneWatch::Frame();
        SceneWatch::Frame();
        const std::string summary = SceneWatch::Summary();
        if (*c.error == 0)
        {
            EXPECT_TRUE(services.errors.empty()) << c.name << ": " << services.errors.front();
            EXPECT_EQ(SceneWatch::Faults(), 0u) << c.name;
            EXPECT_NE(summary.find("2 frames of up to "), std::string::npos) << summary;
            EXPECT_NE(summary.find("every world matrix finite and bounded"), std::string::npos) << summary;
        }
        else
        {
            ASSERT_EQ(services.errors.size(), 1u) << c.name;
            const std::string path = std::string(c.canvas == 2 ? "Canvas/" : "") + c.name;
            EXPECT_EQ(services.errors[0].rfind("Scene watch: frame 1: the world matrix of " + path + " [", 0), 0u)
                << services.errors[0];
            EXPECT_NE(services.errors[0].find(std::string("]: ") + c.error), std::string::npos) << services.errors[0];
            EXPECT_EQ(SceneWatch::Faults(), 2u) << c.name;
            EXPECT_NE(summary.find("2 world matrices out of bounds"), std::string::npos) << summary;
        }
        // Children before their parents: the canvas takes a parented object with it.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroyObjectHighLevel(*it);
    }
    SceneWatch::Reset();
    Game::SetEngineServices(nullptr);
}
