#pragma once
// Small services of the shell: the system clipboard (SDL's where a window
// system runs, else a clipboard kept in memory; never null), opening a URL in
// the desktop's handler (xdg-open, spawned directly: never through a shell) and
// the in-app web view's page, which here opens in the desktop's browser.
#include <sys/types.h>

#include <string>

std::string SedgeGetClipboardText();
void SedgeSetClipboardText(const std::string& text);

// Whether a URL may be handed to the opener: not empty, not starting with "-"
// (it would read as an option) and without control characters.
bool IsShellOpenableURL(const char* url);
// Spawns "xdg-open <url>" with the URL as one argument; the process id, or -1
// when the URL is refused or the spawn failed.
pid_t SpawnURLOpener(const char* url);
// Opens the URL and reaps the opener in the background; false when refused.
bool SedgeOpenURL(const char* url);

// The web view's error page for a load failure, its text escaped for HTML.
std::string WebViewErrorPage(const std::string& description);
// The in-app web view: shows the URL (in the desktop's browser) and pauses the
// engine while it is open; closing it un-pauses the engine, also a second time.
// A page that cannot be shown leaves the escaped error page in the view.
class WebViewController
{
public:
    ~WebViewController() { dealloc(); }
    bool Load(const char* url);
    // The close button: takes the view away and un-pauses the engine.
    void Close();
    bool IsOpen() const { return m_Open; }

    void webViewDidStartLoad() {}
    void webViewDidFinishLoad() {}
    void didFailLoadWithError(const std::string& description);
    // What the view shows: the URL handed to the browser, or the error page.
    const std::string& GetPage() const { return m_webView.page; }

private:
    void dealloc();

    struct WebView
    {
        std::string url;
        std::string page;
    };
    WebView m_webView;
    bool m_closeButton = false; // shown while the view is
    bool m_Open = false;
};
