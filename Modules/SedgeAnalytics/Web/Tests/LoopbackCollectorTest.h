#pragma once
// The analytics web tests' collector: sedge-collector's service over HTTPS on a
// loopback port with its own authority, its store in a scratch folder, and the
// engine's web requests trusting that authority for the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Backend/Service/ServiceServer.h"
#include "Classes/WebRequestDelegate.h"
#include "Collector/Service/CollectorApi.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"

class LoopbackCollectorTest : public ::testing::Test
{
protected:
    // The scratch folder is emptied and made anew under SEDGE_TEST_TMP/name.
    void StartTest(const char* name)
    {
        if (GetBackgroundJobQueue() == nullptr)
        {
            CreateBackgroundJobQueue();
            m_OwnQueue = true;
        }
        const char* root = std::getenv("SEDGE_TEST_TMP");
        folder = std::filesystem::path(root != nullptr ? root : "/tmp/sedge-analytics-web-tests") / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::string error;
        ASSERT_TRUE(store.Open((folder / "collector.sqlite").string(), error)) << error;
        ASSERT_TRUE(Backend::Service::MakeServerIdentity(identity, error)) << error;
        SedgeSetWebRequestTrustAnchors(identity.authorityPem);
        InitializeWebRequestManager();
    }
    void TearDown() override
    {
        if (server)
            server->Stop();
        ShutdownWebRequestManager();
        SedgeSetWebRequestTrustAnchors("");
        if (m_OwnQueue)
            DestroyBackgroundJobQueue();
    }
    // Serves `handler` on an ephemeral loopback port; the base URL, empty when it could not start.
    std::string Serve(Backend::Service::RequestHandler& handler)
    {
        server = std::make_unique<Backend::Service::ServiceServer>(handler, identity, nullptr);
        std::string error;
        if (!server->Start(0, error))
        {
            ADD_FAILURE() << error;
            return std::string();
        }
        return "https://localhost:" + std::to_string(server->Port());
    }

    std::filesystem::path folder;
    Collector::Service::SqliteCollectorStore store;
    Backend::Service::ServerIdentity identity;
    std::unique_ptr<Backend::Service::ServiceServer> server;

private:
    bool m_OwnQueue = false;
};
