// A settings page of the settings bundle (its child panes name the page itself).
#include <string>

#include "Classes/SettingsBundle.h"
#include "Fuzz/FuzzTarget.h"

namespace
{
// Passes the input to the settings collector as the text of a page: Page carries the bytes through
// the untyped user pointer, and ReadPage turns them into a string.
struct Page
{
    const uint8_t* data;
    size_t size;
};

// The requested name is ignored and success is returned for every name, so a child pane called
// "Child" opens this page again instead of counting as missing.
bool ReadPage(const std::string&, std::string& text, void* user)
{
    const Page& page = *static_cast<const Page*>(user);
    text.assign(reinterpret_cast<const char*>(page.data), page.size);
    return true;
}
}

SEDGE_FUZZ_TARGET(SettingsPage)
{
    Page page {data, size};
    (void)CollectSettingsDefaultsFrom(&ReadPage, &page);
    return 0;
}

SEDGE_FUZZ_SEEDS(SettingsPage)
{
    const char page[] = R"({"PreferenceSpecifiers":[{"Key":"name","DefaultValue":"Ada"},{"Key":"level","DefaultValue":3},)"
                        R"({"Type":"PSChildPaneSpecifier","File":"Child"}]})";
    write("page", reinterpret_cast<const uint8_t*>(page), sizeof(page) - 1);
}
