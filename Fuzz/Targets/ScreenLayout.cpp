// The screens check's layout reader: any text read as a screen's layout and,
// when it reads, judged against a small frame, as sedge-screenshots --check does.
#include <string>

#include "Fuzz/FuzzTarget.h"
#include "Tools/Screenshots/ScreenCheck.h"

SEDGE_FUZZ_TARGET(ScreenLayout)
{
    ScreenCheck::Layout layout;
    std::string error;
    if (!ScreenCheck::ParseLayout(std::string(reinterpret_cast<const char*>(data), size), layout, error))
        return 0;
    ScreenCheck::Image frame{16, 16, std::vector<uint8_t>(16 * 16 * 4, 128)};
    ScreenCheck::Check(layout, frame);
    return 0;
}
