/*
 * Keeps web views as plain bookkeeping: a handle leads to a map entry with the callbacks and the
 * visible flag, and requests on a live view are added as text to one shared log. Create hands out
 * the handle the other view calls need; a handle that is not in the map makes them do nothing.
 * LoadURL and PostMessage also answer through the stored callbacks before they return. The state
 * is one process-wide object without a lock.
 */
#include "Platform/WebView/WebView.h"

#include <initializer_list>
#include <map>
#include <string_view>

namespace WebView
{
namespace
{
struct View
{
    Callbacks callbacks;
    bool visible = false;
};

struct State
{
    std::map<Handle, View> views;
    std::vector<std::string> calls;
    // Only counts up, also after Destroy, so an old handle can't reach a newer view.
    Handle next = 1;
    Browser browser = nullptr;
};

State& Views()
{
    static State s_State;
    return s_State;
}

// One recorded call: the view, then the pieces (appended one by one).
void Record(Handle view, std::initializer_list<std::string_view> pieces)
{
    std::string line = std::to_string(view);
    for (std::string_view piece : pieces)
    {
        line += ' ';
        line.append(piece);
    }
    Views().calls.push_back(std::move(line));
}

// The callbacks of a live view, copied: a callback may destroy its own view.
bool CallbacksOf(Handle view, Callbacks& out)
{
    auto found = Views().views.find(view);
    if (found == Views().views.end())
        return false;
    out = found->second.callbacks;
    return true;
}
}

Handle Create(Callbacks callbacks, bool transparent, const std::string& userAgent, bool webKit)
{
    State& s = Views();
    const Handle view = s.next++;
    s.views[view].callbacks = std::move(callbacks);
    std::string agent = "agent=";
    agent += userAgent;
    Record(view, {"create", transparent ? "transparent=1" : "transparent=0", agent, webKit ? "webkit=1" : "webkit=0"});
    return view;
}

void Destroy(Handle view)
{
    // A second Destroy of the same handle erases nothing and so records nothing.
    if (Views().views.erase(view) != 0)
        Record(view, {"destroy"});
}

void SetMargins(Handle view, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!Exists(view))
        return;
    Record(view, {"margins", std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom)});
}

void SetVisibility(Handle view, bool visible)
{
    auto found = Views().views.find(view);
    if (found == Views().views.end())
        return;
    found->second.visible = visible;
    Record(view, {"visible", visible ? "1" : "0"});
}

void LoadURL(Handle view, const std::string& url)
{
    Callbacks callbacks;
    if (!CallbacksOf(view, callbacks))
        return;
    Record(view, {"load", url});
    // This callback may destroy the view; the ones below still run, from the local copy.
    if (callbacks.started)
        callbacks.started(url);
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    // Only a web address goes to the browser, and its false answer reports an error in place of
    // loaded. "about:blank" skips the browser and counts as loaded at once.
    if (web && Views().browser != nullptr && IsWebAddress(url) && !Views().browser(url))
    {
        if (callbacks.error)
            callbacks.error(url);
        return;
    }
    if (callbacks.loaded)
        callbacks.loaded(url);
}

void EvaluateJS(Handle view, const std::string& script)
{
    if (Exists(view))
        Record(view, {"script", script});
}

void PostMessage(Handle view, const std::string& message)
{
    Callbacks callbacks;
    if (!CallbacksOf(view, callbacks))
        return;
    Record(view, {"message", message});
    if (callbacks.message)
        callbacks.message(message);
}

bool Exists(Handle view)
{
    return Views().views.count(view) != 0;
}

bool IsWebAddress(const std::string& url)
{
    size_t hostStart = 0;
    if (url.rfind("http://", 0) == 0)
        hostStart = 7;
    else if (url.rfind("https://", 0) == 0)
        hostStart = 8;
    else
        return false;
    if (hostStart >= url.size() || url[hostStart] == '/')
        return false;
    // The cast keeps UTF-8 bytes from 0x80 up, which a signed char would make negative and so
    // lower than a space.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    return true;
}

void SetBrowser(Browser browser)
{
    Views().browser = browser;
}

Browser GetBrowser()
{
    return Views().browser;
}

std::vector<std::string> Calls()
{
    return Views().calls;
}

void ClearCalls()
{
    Views().calls.clear();
}
}
