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
