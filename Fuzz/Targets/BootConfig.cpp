// The boot configuration's "key=value" text.
#include "Fuzz/FuzzTarget.h"
#include "Runtime/Bootstrap/BootConfig.h"

// Parses the input as boot text into a fresh config, then asks for a few keys, an empty one among
// them, at indices -1 to 2.
SEDGE_FUZZ_TARGET(BootConfig)
{
    BootConfigData config;
    config.ParseText(nullptr, 0, reinterpret_cast<const char*>(data), size);
    for (const char* key : {"gfx-enable-gfx-jobs", "wait-for-native-debugger", "", "player-connection-ip"})
        for (int index = -1; index < 3; ++index)
            (void)config.GetValue(key, index);
    (void)config.HasKey("headless");
    return 0;
}

SEDGE_FUZZ_SEEDS(BootConfig)
{
    const char text[] = "gfx-enable-gfx-jobs=1\nwait-for-native-debugger=0\nheadless\r\nkey = spaced value\n=no key\nrepeat=1\nrepeat=2\n";
    // The length leaves out the literal's closing NUL.
    write("boot.config", text, sizeof(text) - 1);
}
