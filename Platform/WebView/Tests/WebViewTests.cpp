// The web view stand-in's browser hook: only http and https pages with a host
// and without spaces or control characters reach it, each as the one address;
// a browser that cannot show the page is reported as the page's error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/WebView/WebView.h"

namespace
{
std::vector<std::string> g_Opened;
bool g_BrowserWorks = true;

bool RecordingBrowser(const std::string& url)
{
    g_Opened.push_back(url);
    return g_BrowserWorks;
}

TEST(WebViewTest, OnlyWebAddressesReachTheBrowserAndAFailedOneIsThePagesError)
{
    g_Opened.clear();
    WebView::SetBrowser(&RecordingBrowser);
    std::vector<std::string> loaded, errors;
    WebView::Callbacks callbacks;
    callbacks.loaded = [&](const std::string& url) { loaded.push_back(url); };
    callbacks.error = [&](const std::string& url) { errors.push_back(url); };
    const WebView::Handle view = WebView::Create(callbacks, true, "", true);
    struct Case
    {
        const char* url;
        bool opened;
    };
    const Case cases[] = {{"https://sedge.example.org/rules?a=1&b=2", true}, {"http://sedge.example.org", true},
                          {"file:///home/player/rules.html", false}, {"https:///no-host", false},
                          {"https://sedge.example.org/two words", false}, {"javascript:alert(1)", false},
                          {"https://sedge.example.org/\n--version", false}, {"-https://sedge.example.org", false}};
    for (const Case& c : cases)
    {
        g_Opened.clear();
        WebView::LoadURL(view, c.url);
        EXPECT_EQ(g_Opened.size(), c.opened ? 1u : 0u) << c.url;
        if (c.opened)
        {
            EXPECT_EQ(g_Opened[0], c.url);
        }
    }
    EXPECT_TRUE(errors.empty());
    g_BrowserWorks = false;
    WebView::LoadURL(view, "https://sedge.example.org/");
    EXPECT_EQ(errors, std::vector<std::string>{"https://sedge.example.org/"});
    g_BrowserWorks = true;
    WebView::Destroy(view);
    WebView::SetBrowser(nullptr);
    // Without a browser nothing is opened; the page still reports loaded.
    g_Opened.clear();
    loaded.clear();
    const WebView::Handle quiet = WebView::Create(callbacks, true, "", true);
    WebView::LoadURL(quiet, "https://sedge.example.org/");
    EXPECT_TRUE(g_Opened.empty());
    EXPECT_EQ(loaded, std::vector<std::string>{"https://sedge.example.org/"});
    WebView::Destroy(quiet);
    WebView::ClearCalls();
}
}
