// Path names as files and the command line give them: the path helpers on the
// input split at its first two NUL bytes.
#include <string>
#include <string_view>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Utilities/PathNameUtility.h"

// Every result is thrown away, so a run passes when the helpers get through arbitrary bytes, not
// when their answers are right.
SEDGE_FUZZ_TARGET(Path)
{
    std::string_view parts[3];
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    // Each pass takes the bytes up to the next NUL. "a\0b" gives "a", "b" and an empty third part,
    // and bytes behind a third NUL are dropped.
    for (std::string_view& part : parts)
    {
        const size_t nul = rest.find('\0');
        part = rest.substr(0, nul);
        // Without the npos case, npos + 1 would wrap to 0 and the last piece would be repeated in
        // the parts after it.
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    const std::string_view path = parts[0];
    (void)JoinPath(path, parts[1]);
    (void)GetParentPath(path);
    (void)GetParentPath(path, parts[1]);
    (void)LastPathComponent(path);
    (void)GetPathExtension(path);
    (void)StripPathExtension(path);
    (void)AppendPathExtension(path, parts[1]);
    (void)PathAfterFirstComponent(path);
    (void)StripLeadingSlash(path);
    (void)ReplacePathPrefix(path, parts[1], parts[2]);
    (void)ConvertBackslashes(path);
    // The views end at no NUL of their own, so the C-string helper needs copies.
    const std::string text(path);
    const std::string prefix(parts[1]);
    (void)SkipPathPrefix(text.c_str(), prefix.c_str(), prefix.size(), true);
    (void)SkipPathPrefix(text.c_str(), prefix.c_str(), prefix.size(), false);
    // The in-place overload writes, and the input must stay unchanged.
    std::string buffer(path);
    ConvertBackslashes(buffer.data());
    return 0;
}

SEDGE_FUZZ_SEEDS(Path)
{
    // The sizes passed below leave out only the literal's closing NUL.
    const char a[] = "Data/Managed/SedgeEngine.dll\0Data\0/var/app";
    const char b[] = "C:\\folder\\file.tar.gz\0txt\0";
    const char c[] = "/\0//\0.";
    write("data-path", a, sizeof(a) - 1);
    write("backslashes", b, sizeof(b) - 1);
    write("slashes", c, sizeof(c) - 1);
}
