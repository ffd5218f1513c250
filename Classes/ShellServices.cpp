/*
 * Serves clipboard text, opens URLs through xdg-open and keeps the page of the web view. The
 * clipboard calls choose between SDL and a mutex-guarded string in memory. Opening a URL passes
 * one check and one spawn, and WebViewController::Load builds on that, turning a failure into an
 * error page.
 */
#include "Classes/ShellServices.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/Player.h"

extern char** environ;

namespace
{
std::mutex s_ClipboardMutex;
std::string s_Clipboard;
// Once the window system refused a text, the clipboard stays in memory.
bool s_MemoryClipboard = false;

// Evaluated on each call, so the clipboard is in memory until SDL's video runs. Nothing here
// clears s_MemoryClipboard once it is set.
bool WindowSystemClipboard() { return !s_MemoryClipboard && SDL_WasInit(SDL_INIT_VIDEO) != 0; }
}

std::string SedgeGetClipboardText()
{
    if (WindowSystemClipboard())
    {
        char* text = SDL_GetClipboardText();
        std::string copy = text ? text : "";
        // The string belongs to the caller and must go back through SDL_free, so it is copied
        // first.
        SDL_free(text);
        return copy;
    }
    std::lock_guard<std::mutex> lock(s_ClipboardMutex);
    return s_Clipboard;
}

void SedgeSetClipboardText(const std::string& text)
{
    if (WindowSystemClipboard() && SDL_SetClipboardText(text.c_str()) == 0)
        return;
    std::lock_guard<std::mutex> lock(s_ClipboardMutex);
    s_MemoryClipboard = true;
    s_Clipboard = text;
}

bool IsShellOpenableURL(const char* url)
{
    if (url == nullptr || url[0] == 0 || url[0] == '-')
        return false;
    // The cast matters where char is signed: the bytes of a non-ASCII character would be negative
    // and count as control characters.
    for (const char* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f)
            return false;
    return true;
}

pid_t SpawnURLOpener(const char* url)
{
    if (!IsShellOpenableURL(url))
        return -1;
    // posix_spawnp takes pointers to writable characters, hence the local copies of the program
    // name and the URL.
    char program[] = "xdg-open";
    std::string argument(url);
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

bool SedgeOpenURL(const char* url)
{
    const pid_t pid = SpawnURLOpener(url);
    if (pid < 0)
    {
        PrintConsole("OpenURL: refused to open '%s'\n", url && IsShellOpenableURL(url) ? url : "(an unsafe URL)");
        return false;
    }
    // waitpid blocks until the opener exits, so it has its own thread; without it the ended child
    // would stay a zombie. The exit status is dropped, so true means only that the opener started.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

std::string WebViewErrorPage(const std::string& description)
{
    std::string escaped;
    for (char c : description)
    {
        switch (c)
        {
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '&': escaped += "&amp;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c; break;
        }
    }
    return "<html><center><font size=+5 color='red'>An error occurred:<br>" + escaped + "</font></center></html>";
}

bool WebViewController::Load(const char* url)
{
    m_webView = WebView {url != nullptr ? url : "", ""};
    m_closeButton = true;
    webViewDidStartLoad();
    m_Open = SedgeOpenURL(url);
    if (m_Open)
    {
        m_webView.page = m_webView.url;
        webViewDidFinishLoad();
    }
    else
        didFailLoadWithError("The URL could not be opened: " + m_webView.url);
    return m_Open;
}

void WebViewController::didFailLoadWithError(const std::string& description)
{
    m_webView.page = WebViewErrorPage(description);
}

// Un-pausing is done here and not in dealloc, which the destructor also runs.
void WebViewController::Close()
{
    dealloc();
    SetPlayerPause(kPlayerRunning, true);
}

void WebViewController::dealloc()
{
    m_Open = false;
    m_closeButton = false;
}
