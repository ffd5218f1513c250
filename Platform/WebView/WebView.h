#pragma once
// The in-app web view plug-in's entry points, for a platform without one: each
// web view is a record of what it was asked (creation with its settings, margins,
// visibility, pages to load, scripts to run), and it answers as the plug-in does:
// a load reports the page started and then loaded. Where a browser is set (a
// windowed player), http and https pages open there. Every call is kept as one
// line for whoever inspects the views (tests).
//
// Main thread only, as the plug-in's script side calls it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace WebView
{
using Handle = int32_t;
using Callback = std::function<void(const std::string&)>;

struct Callbacks
{
    Callback message;   // a message the page sends to the game
    Callback error;     // a page that failed to load
    Callback started;   // a page that began to load
    Callback loaded;    // a page that finished loading
    Callback httpError; // an HTTP error status; may be empty
};

// A new web view (handles start at 1; 0 is none).
Handle Create(Callbacks callbacks, bool transparent, const std::string& userAgent, bool webKit);
void Destroy(Handle view);
void SetMargins(Handle view, int32_t left, int32_t top, int32_t right, int32_t bottom);
void SetVisibility(Handle view, bool visible);
void LoadURL(Handle view, const std::string& url);
void EvaluateJS(Handle view, const std::string& script);
// A message from the page of a view, as the page's script would post it.
void PostMessage(Handle view, const std::string& message);
bool Exists(Handle view);

// An http:// or https:// address with a host and no spaces or control characters.
bool IsWebAddress(const std::string& url);

// Where http and https pages are shown besides the record (none by default).
using Browser = bool (*)(const std::string& url);
void SetBrowser(Browser browser);
Browser GetBrowser();

// The calls so far, one line each ("<handle> <call> <arguments>"), and forgetting them.
std::vector<std::string> Calls();
void ClearCalls();
}
