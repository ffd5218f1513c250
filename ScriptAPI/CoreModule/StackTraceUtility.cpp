/*
 * Builds and tidies the stack texts shown for script failures. ExtractStringFromExceptionInternal
 * walks an exception chain into one message and one raw trace, ending with the current stack from
 * ExtractStackTrace. PostprocessStacktrace takes a raw trace line by line, drops frames that say
 * nothing to the user and rewrites the rest as "Method (at File:Line)". The two share only
 * projectFolder, which SetProjectFolder stores and the postprocessing cuts out of paths, so it
 * should be set first for short paths.
 */
#include "ScriptAPI/CoreModule/StackTraceUtility.h"

#include <string>
#include <vector>

namespace SedgeEngine
{
namespace
{
const char kLineEnd[] = "\n";
const char kMessageSeparator[] = ": ";
const char kRethrowPrefix[] = "Rethrow as ";
const char kLocationOpener[] = " (at ";
const char kClosing[] = ")";
// Folder texts are normalised before comparing: doubled separators collapse.
const char kReplaceFrom[] = "//";
const char kReplaceTo[] = "/";
// Runtime frame texts: "at Ns.Type:Method (Args) [0x1f] in: File:Line".
const char kFramePrefix[] = "at ";
const char kUnmanagedFrame[] = "(unmanaged)";
const char kEditorFrame[] = "SedgeEditor.";
const char kNativeOffset[] = " [0x";
const char kNoFileSuffix[] = " in: <unknown>:0";
const char kFileMarker[] = " in: "; // five characters
const char kLocationMarker[] = " (at";
// These are looked for anywhere in a line, while the prefixes in the next table count only at its
// start.
const char* const kWrapperMarkers[] = {"(wrapper managed-to-native)", "(wrapper delegate-invoke)", "<unknown method>"};
const char* const kSystemPrefixes[] = {"System.", "Mono.", "SedgeEngine.Debug", "SedgeEngine.Logger", "SedgeEngine.StackTraceUtility"};

bool StartsWith(const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // not scanned.
    return text.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::string s(suffix);
    // The length test comes first because the unsigned subtraction would wrap around for a text
    // shorter than the suffix.
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // An empty pattern is found at every position, and with an empty replacement the loop below
    // would never advance.
    if (from.empty())
        return;
    // The search resumes behind the inserted text, so a replacement is not matched again:
    // "a//b//c" becomes "a/b/c".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    // A first non-blank exists here, so the search for the last one also succeeds and the length
    // is at least 1.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string Utf8(System::String* s)
{
    return s != nullptr ? sr::ToUtf8(s) : std::string();
}

bool IsSystemLine(System::String* line)
{
    if (line == nullptr)
        sr::RaiseNullReference();
    const std::string text = sr::ToUtf8(line);
    for (const char* prefix : kSystemPrefixes)
        if (StartsWith(text, prefix))
            return true;
    return false;
}
}

void StackTraceUtility::StaticConstructor()
{
    projectFolder = sr::Str("");
}

void StackTraceUtility::SetProjectFolder(System::String* folder)
{
    // A null or empty folder is stored unchanged; PostprocessStacktrace treats both as no folder
    // to remove.
    if (!System::String::IsNullOrEmpty(folder))
    {
        std::string text = sr::ToUtf8(folder);
        ReplaceAll(text, kReplaceFrom, kReplaceTo);
        folder = sr::Str(text.c_str());
    }
    projectFolder = folder;
}

System::String* StackTraceUtility::ExtractStackTrace()
{
    // The runtime's frames, without this helper class's own.
    const std::string frames = sr::CurrentStackTrace();
    std::string text;
    for (size_t start = 0; start < frames.size();)
    {
        size_t end = frames.find('\n', start);
        // The end lies just past the newline, so each copied line keeps its own; a last line
        // without one runs to the end of the text.
        end = end == std::string::npos ? frames.size() : end + 1;
        const std::string line = frames.substr(start, end - start);
        if (!StartsWith(line, "at SedgeEngine.StackTraceUtility:"))
            text += line;
        start = end;
    }
    return sr::Str(text.c_str());
}

void StackTraceUtility::ExtractStringFromExceptionInternal(System::Object* exceptionObject, sr::Out<System::String*> message,
    sr::Out<System::String*> stackTrace)
{
    // Null and objects that are not exceptions are separate errors, each with its own message, and
    // both are raised before either output is written.
    if (exceptionObject == nullptr)
        sr::Raise<System::ArgumentException>("ExtractStringFromExceptionInternal called with null exception");
    auto* exception = sr::As<System::Exception>(exceptionObject);
    if (exception == nullptr)
        sr::Raise<System::ArgumentException>("ExtractStringFromExceptionInternal called with an exception that was not of type System.Exception");

    std::string trace;
    // Goes from the outermost exception inwards and puts each trace in front of the text so far,
    // so the innermost trace, where the failure began, ends up first.
    for (System::Exception* e = exception; e != nullptr; e = e->get_InnerException())
    {
        const std::string own = Utf8(e->get_StackTrace());
        trace = trace.empty() ? own : own + kLineEnd + trace;
        std::string line = e->GetClass()->name;
        const std::string text = Utf8(e->get_Message());
        // A message that is empty or only blanks leaves the class name alone, without the
        // separator.
        if (!Trim(text).empty())
            line += kMessageSeparator + text;
        // Overwritten on each pass, so the value that remains is the innermost exception's line.
        message = sr::Str(line.c_str());
        // For A wrapping B, the text ends up as B's trace, then "Rethrow as A: message", then A's
        // trace. The innermost exception gets no such line, as nothing was rethrown there.
        if (e->get_InnerException() != nullptr)
            trace = kRethrowPrefix + line + kLineEnd + trace;
    }
    trace += kLineEnd;
    trace += Utf8(ExtractStackTrace());
    stackTrace = sr::Str(trace.c_str());
}

System::String* StackTraceUtility::PostprocessStacktrace(System::String* stackTrace, bool strip)
{
    if (stackTrace == nullptr)
        return sr::Str("");
    std::vector<std::string> lines;
    const std::string raw = sr::ToUtf8(stackTrace);
    for (size_t start = 0;;)
    {
        const size_t end = raw.find('\n', start);
        // Trimming also removes the carriage return of a "\r\n" line end. A text that ends in a
        // newline yields one last empty entry, which the loop below skips.
        lines.push_back(Trim(raw.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    const std::string folder = Utf8(projectFolder);
    std::string result;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::string line = lines[i];
        if (line.empty() || StartsWith(line, "\n") || StartsWith(line, kUnmanagedFrame))
            continue;
        // Stops instead of skipping: from the first editor frame on, the remaining lines are
        // dropped.
        if (strip && StartsWith(line, kEditorFrame))
            break;
        // In a run of system lines only the last is kept, the one next to the first line of
        // another kind. The look-ahead needs a following entry, so the final entry is not treated
        // this way.
        if (strip && i + 1 < lines.size() && IsSystemLine(sr::Str(line.c_str())))
        {
            if (IsSystemLine(sr::Str(lines[i + 1].c_str())))
                continue;
            // The kept system line loses its location: "System.Foo:Bar () (at x.cs:1)" becomes
            // "System.Foo:Bar ()".
            const size_t location = line.find(kLocationMarker);
            if (location != std::string::npos)
                line.erase(location);
        }
        bool wrapper = false;
        for (const char* marker : kWrapperMarkers)
            wrapper = wrapper || line.find(marker) != std::string::npos;
        // Wrapper frames go whether or not stripping was asked for; lines wholly in parentheses go
        // only when it was.
        if (wrapper || (strip && StartsWith(line, "(") && EndsWith(line, ")")))
            continue;

        // sizeof counts the terminating zero, hence the minus one: three characters, "at ", are
        // removed.
        if (StartsWith(line, kFramePrefix))
            line.erase(0, sizeof(kFramePrefix) - 1);
        // Cuts from the blank before the bracket to the closing bracket, so "Run () [0x1f] in:
        // a.cs:5" becomes "Run () in: a.cs:5". Without a closing bracket the line stays as it is.
        const size_t offset = line.find(kNativeOffset);
        if (offset != std::string::npos)
        {
            const size_t close = line.find(']', offset);
            if (close != std::string::npos)
                line.erase(offset, close - offset + 1);
        }
        // Has to come before the file marker is rewritten below, or a frame without a source would
        // end in "(at <unknown>:0)".
        ReplaceAll(line, kNoFileSuffix, "");
        // projectFolder had its doubled separators collapsed when it was set; the line gets the
        // same treatment before the two are compared.
        ReplaceAll(line, kReplaceFrom, kReplaceTo);
        if (!folder.empty())
            ReplaceAll(line, folder, "");
        for (char& c : line)
            if (c == '\\')
                c = '/';
        // The last marker is used, since the file stands at the end: "Run () in: a.cs:5" becomes
        // "Run () (at a.cs:5)".
        const size_t file = line.rfind(kFileMarker);
        if (file != std::string::npos)
        {
            line.replace(file, sizeof(kFileMarker) - 1, kLocationOpener);
            line += kClosing;
        }
        result += line;
        result += kLineEnd;
    }
    return sr::Str(result.c_str());
}

void RegisterStackTraceUtility(sr::Image* image)
{
    // A second call finds the class already defined and leaves both registrations alone.
    if (sr::ClassOf<StackTraceUtility>() != nullptr)
        return;
    using S = StackTraceUtility;
    sr::DefineClass<S, System::Object>(image, "SedgeEngine", "StackTraceUtility")
        .StaticField("projectFolder", &S::projectFolder, sr::kFieldPrivate)
        .ClassConstructor<&S::StaticConstructor>()
        .Method<&S::SetProjectFolder>("SetProjectFolder", {"folder"}, sr::kMethodPrivate)
        .Method<&S::ExtractStackTrace>("ExtractStackTrace")
        .Method<&S::ExtractStringFromExceptionInternal>("ExtractStringFromExceptionInternal",
            {"exceptiono", "message", "stackTrace"}, sr::kMethodPrivate)
        .Method<&S::PostprocessStacktrace>("PostprocessStacktrace", {"oldString", "stripEngineInternalInformation"},
            sr::kMethodPrivate);
    sr::DefineClass<ScriptingUtility, System::Object>(image, "SedgeEngine", "ScriptingUtility")
        .Method<&ScriptingUtility::IsManagedCodeWorking>("IsManagedCodeWorking", {}, sr::kMethodPrivate);
}
}
