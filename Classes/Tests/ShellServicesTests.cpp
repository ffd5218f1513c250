#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Classes/ShellServices.h"
#include "Runtime/Player/Player.h"

namespace
{
TEST(ShellClipboard, TextReadsBackExactlyWithoutAWindowSystem)
{
    // Covers UTF-8 sequences of two, three and four bytes and a line break, all of which must come
    // back byte for byte.
    const char* cases[] = {"", "plain", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "two\nlines"};
    for (const char* text : cases)
    {
        SedgeSetClipboardText(text);
        EXPECT_EQ(std::string(text), SedgeGetClipboardText());
    }
}

TEST(ShellOpenURL, UnsafeURLsAreRefused)
{
    // A leading dash would be taken as an option by the program that gets the URL, and control
    // characters, including 0x7f, are refused too.
    const char* refused[] = {"", "-e", "--help", "http://a\nb", "http://a\tb", "http://a\x7f"};
    for (const char* url : refused)
        EXPECT_FALSE(IsShellOpenableURL(url)) << url;
    EXPECT_FALSE(IsShellOpenableURL(nullptr));
    EXPECT_EQ(-1, SpawnURLOpener("-x"));
    // Spaces and shell characters are accepted, because the URL is passed as one argument and not
    // through a shell, as the next test shows.
    EXPECT_TRUE(IsShellOpenableURL("https://example.org/a b?c=$(reboot)&d=`x`;e"));
}

TEST(ShellOpenURL, XdgOpenGetsTheURLAsOneArgument)
{
    const char* base = std::getenv("SEDGE_TEST_TMP");
    const std::string folder = std::string(base && *base ? base : "/tmp") + "/xdgopen-" + std::to_string(getpid());
    std::system(("mkdir -p '" + folder + "'").c_str());
    const std::string record = folder + "/argv.txt";
    {
        std::ofstream script(folder + "/xdg-open");
        // Writes each argument on a line of its own in brackets, so a URL split at its space would
        // show as two lines.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << record << "'\n";
    }
    chmod((folder + "/xdg-open").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder + ":" + oldPath).c_str(), 1);
    const char* url = "https://example.org/a b?c=$(reboot)&d=`x`;e";
    const pid_t pid = SpawnURLOpener(url);
    // Restored before the first assertion, so that a failure does not leave the changed path to
    // later tests.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_GT(pid, 0);
    int status = 0;
    // The record is complete only once the child has exited, so it is waited for before the file
    // is read.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    std::ifstream in(record);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ("[https://example.org/a b?c=$(reboot)&d=`x`;e]\n", got.str());
}

TEST(ShellWebView, TheErrorPageEscapesItsText)
{
    // Each special character is escaped once: the ampersands that escaping itself produces are not
    // escaped again.
    EXPECT_EQ("<html><center><font size=+5 color='red'>An error occurred:<br>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; "
              "&amp; &quot;q&quot;</font></center></html>",
        WebViewErrorPage("<script>alert('x')</script> & \"q\""));
}

TEST(ShellWebView, AURLThatCannotOpenLeavesTheEscapedErrorPageAndClosingUnpauses)
{
    WebViewController view;
    // Fails because of the leading dash; the markup in the rest shows that the message is escaped
    // as well.
    EXPECT_FALSE(view.Load("-<b>"));
    EXPECT_FALSE(view.IsOpen());
    EXPECT_EQ(WebViewErrorPage("The URL could not be opened: -<b>"), view.GetPage());
    EXPECT_NE(std::string::npos, view.GetPage().find("-&lt;b&gt;"));
    SetPlayerPause(kPlayerSuspended, true);
    view.Close();
    EXPECT_EQ(kPlayerRunning, GetPlayerPause());
    SetPlayerPause(kPlayerSuspended, true);
    view.Close(); // a second close still un-pauses
    EXPECT_EQ(kPlayerRunning, GetPlayerPause());
}
}
