#include "Network/RoomLayer/ServerSettings.h"

#include <gtest/gtest.h>

using namespace RoomLayer;

TEST(CloudRegion, ParseCode)
{
    struct Case
    {
        std::optional<std::string> text;
        RegionCode code;
    };
    const Case cases[] = {
        {std::nullopt, RegionCode::none},
        {"eu", RegionCode::eu},
        {"EU", RegionCode::eu},
        {"eu/cluster-2", RegionCode::eu},
        {"USW/x", RegionCode::usw},
        {"/eu", RegionCode::none},
        {"", RegionCode::none},
        {"mars", RegionCode::none},
        {"none", RegionCode::none},
        {"eu ", RegionCode::none},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.value_or("(null)"));
        EXPECT_EQ(CloudRegion::ParseCode(c.text), c.code);
    }
    EXPECT_EQ(CloudRegion::FlagOfCode(RegionCode::jp), RegionFlag::jp);
    EXPECT_EQ(CloudRegion::FlagOfCode(RegionCode::none), RegionFlag::none);
    EXPECT_EQ(CloudRegion::FlagOfText(std::string("ASIA")), RegionFlag::asia);
    EXPECT_EQ(CloudRegion::FlagOfText(std::nullopt), RegionFlag::none);
    EXPECT_EQ(CloudRegion(RegionCode::kr).CodeText, "kr");
}

TEST(ServerSettingsAsset, DefaultsAndChoices)
{
    ServerSettingsAsset settings;
    EXPECT_EQ(settings.AllowedRegions, -1);
    EXPECT_EQ(settings.MasterPort, 5055);
    EXPECT_TRUE(settings.KeepRunningInBackground);
    EXPECT_EQ(settings.ClientLogLevel, 1);
    EXPECT_EQ(settings.Hosting, HostingChoice::Unset);

    settings.UseOwnServer("127.0.0.1", 4530, std::nullopt);
    EXPECT_EQ(settings.Hosting, HostingChoice::OwnServer);
    EXPECT_EQ(settings.ApplicationId, ServerSettingsAsset::kDefaultApplicationName);
    EXPECT_EQ(settings.ServerHost, "127.0.0.1");
    EXPECT_EQ(settings.MasterPort, 4530);

    settings.UseHostedRegion("id", RegionCode::jp);
    EXPECT_EQ(settings.Hosting, HostingChoice::HostedRegion);
    EXPECT_EQ(settings.HomeRegion, RegionCode::jp);
    settings.UseFastestRegion("id2");
    EXPECT_EQ(settings.Hosting, HostingChoice::FastestRegion);
    EXPECT_EQ(settings.ApplicationId, "id2");
}

TEST(ServerSettingsAsset, AllowedRegionsFilterOnlyTheFastestRegionChoice)
{
    struct Case
    {
        HostingChoice hosting;
        int32_t allowed;
        RegionCode region;
        bool kept;
    };
    const int32_t euOnly = static_cast<int32_t>(RegionFlag::eu);
    const Case cases[] = {
        {HostingChoice::FastestRegion, euOnly, RegionCode::eu, true},
        {HostingChoice::FastestRegion, euOnly, RegionCode::us, false},
        {HostingChoice::FastestRegion, 0, RegionCode::us, true},
        {HostingChoice::FastestRegion, -1, RegionCode::us, true},
        {HostingChoice::FastestRegion, -1, RegionCode::none, false},
        {HostingChoice::HostedRegion, euOnly, RegionCode::us, true},
    };
    for (const Case& c : cases)
    {
        ServerSettingsAsset settings;
        settings.Hosting = c.hosting;
        settings.AllowedRegions = c.allowed;
        EXPECT_EQ(settings.RegionAllowed(c.region), c.kept) << HostingChoiceName(c.hosting) << " " << c.allowed << " "
                                                            << CloudRegion::CodeName(c.region);
    }
}

TEST(ServerSettingsAsset, LooksLikeAppId)
{
    struct Case
    {
        const char* text;
        bool looks;
    };
    const Case cases[] = {
        {"0f8b6a3e-12cd-4e5f-9a0b-1c2d3e4f5a6b", true},
        {"{0F8B6A3E-12CD-4E5F-9A0B-1C2D3E4F5A6B}", true},
        {"0f8b6a3e12cd4e5f9a0b1c2d3e4f5a6b", true},
        {"0f8b6a3e-12cd-4e5f-9a0b-1c2d3e4f5a6", false},
        {"0f8b6a3e-12cd-4e5f-9a0b_1c2d3e4f5a6b", false},
        {"zf8b6a3e-12cd-4e5f-9a0b-1c2d3e4f5a6b", false},
        {"", false},
        {"{}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerSettingsAsset::LooksLikeAppId(c.text), c.looks) << c.text;
}

TEST(ServerSettingsAsset, RemembersAndForgetsTheFastestRegion)
{
    ServerSettingsAsset::ForgetFastestRegion();
    EXPECT_EQ(ServerSettingsAsset::StoredFastestRegion(), RegionCode::none);
    Preferences().SetText(kBestRegionKey, "usw");
    EXPECT_EQ(ServerSettingsAsset::StoredFastestRegion(), RegionCode::usw);
    Preferences().SetText(kBestRegionKey, "nowhere");
    EXPECT_EQ(ServerSettingsAsset::StoredFastestRegion(), RegionCode::none);
    ServerSettingsAsset::ForgetFastestRegion();
    EXPECT_EQ(Preferences().GetText(kBestRegionKey, "absent"), "absent");
}

TEST(ServerSettingsText, TheGamesSettingsTextPointsTheLayerAtAService)
{
    ServerSettingsAsset settings;
    std::string error;
    ASSERT_TRUE(ServerSettingsAsset::ReadText("# where\nHosting: HostedRegion\nApplicationId: sedge-own-server\n\nHomeRegion: us\n"
                                              "NameServerHost: 127.0.0.1\r\nNameServerPort: 40123\nEnterLobbyOnConnect: true\n",
        settings, &error))
        << error;
    EXPECT_EQ(settings.Hosting, HostingChoice::HostedRegion);
    EXPECT_EQ(settings.ApplicationId, "sedge-own-server");
    EXPECT_EQ(settings.HomeRegion, RegionCode::us);
    EXPECT_EQ(settings.NameServerHost, "127.0.0.1");
    EXPECT_EQ(settings.NameServerPort, 40123);
    EXPECT_TRUE(settings.EnterLobbyOnConnect);

    // Each bad line is refused with its number; the lines before it stay applied.
    const struct
    {
        const char* text;
        const char* error;
    } bad[] = {{"Hosting: Somewhere", "line 1: no hosting choice Somewhere"}, {"NameServerPort: 70000", "line 1: NameServerPort is no port: 70000"},
               {"MasterPort: 12x", "line 1: MasterPort is no port: 12x"}, {"Transport: 9", "line 1: Transport out of range: 9"},
               {"HomeRegion: mars", "line 1: no region mars"}, {"Colour: blue", "line 1: no setting Colour"},
               {"ServerHost 1.2.3.4", "line 1: no \"Name: value\""}, {"EnterLobbyOnConnect: yes", "line 1: EnterLobbyOnConnect is neither true nor false: yes"},
               {"NameServerPort: 99999999999999", "line 1: NameServerPort is no port: 99999999999999"}};
    for (const auto& c : bad)
    {
        ServerSettingsAsset fresh;
        std::string why;
        EXPECT_FALSE(ServerSettingsAsset::ReadText(c.text, fresh, &why)) << c.text;
        EXPECT_EQ(why, c.error);
    }
    ServerSettingsAsset partly;
    EXPECT_FALSE(ServerSettingsAsset::ReadText("ServerHost: a.example\nMasterPort: -1\n", partly, &error));
    EXPECT_EQ(error, "line 2: MasterPort is no port: -1");
    EXPECT_EQ(partly.ServerHost, "a.example");
    EXPECT_EQ(partly.MasterPort, 5055);
}
