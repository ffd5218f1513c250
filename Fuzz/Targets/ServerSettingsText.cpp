// The rooms layer's server settings as the data folder carries them
// ("Network/ServerSettings"): each line checked, a bad one refused with its line.
#include <string>

#include "Fuzz/FuzzTarget.h"
#include "Network/RoomLayer/ServerSettings.h"

SEDGE_FUZZ_TARGET(ServerSettingsText)
{
    RoomLayer::ServerSettingsAsset settings;
    std::string error;
    if (RoomLayer::ServerSettingsAsset::ReadText(std::string(reinterpret_cast<const char*>(data), size), settings, &error))
        (void)settings.RegionAllowed(settings.HomeRegion);
    return 0;
}

SEDGE_FUZZ_SEEDS(ServerSettingsText)
{
    const char text[] = "# where the game finds the service\nHosting: HostedRegion\nApplicationId: sedge-own-server\n"
                        "HomeRegion: eu\nNameServerHost: 127.0.0.1\nNameServerPort: 5055\n";
    write("game", reinterpret_cast<const uint8_t*>(text), sizeof(text) - 1);
}
