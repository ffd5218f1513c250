/*
 * Asks fontconfig for the installed fonts and turns its patterns into plain records that own their
 * strings. Both public functions take one mutex, get the shared configuration and build a query
 * pattern; one lists every font, the other asks for the best match and keeps it only if the family
 * agrees. Without a configuration they return an empty list or an empty record.
 */
#include "Modules/TextRendering/Public/SystemFonts.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cstdlib>
#include <mutex>

namespace
{
std::mutex& FontconfigMutex()
{
    static std::mutex m;
    return m;
}

FcConfig* s_Config = nullptr;

// fontconfig's configuration and its own global state are released at exit.
void ReleaseFontconfig()
{
    if (s_Config != nullptr)
        FcConfigDestroy(s_Config);
    s_Config = nullptr;
    FcFini();
}

FcConfig* GetConfig()
{
    // Loading is tried once: a failure is remembered too, so later calls return null at once. The
    // flag and s_Config have no guard of their own, so callers must hold FontconfigMutex().
    static bool s_Tried = false;
    if (!s_Tried)
    {
        s_Tried = true;
        s_Config = FcInitLoadConfigAndFonts();
        std::atexit(&ReleaseFontconfig);
    }
    return s_Config;
}

core::string GetString(FcPattern* pattern, const char* object, int index = 0)
{
    // The string still belongs to the pattern, hence the copy. A missing value or an index past
    // the last one gives an empty string, which FindSystemFont uses to end its loop over family
    // names.
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, index, &value) == FcResultMatch && value != nullptr)
        return core::string(reinterpret_cast<const char*>(value));
    return core::string();
}

// A font pattern, fontconfig's descriptor of one installed font, as a record.
SystemFontRecord DescribeFontDescriptor(FcPattern* pattern)
{
    SystemFontRecord r;
    r.name = GetString(pattern, FC_FULLNAME);
    r.family = GetString(pattern, FC_FAMILY);
    r.styleName = GetString(pattern, FC_STYLE);
    r.path = GetString(pattern, FC_FILE);
    int weight = FC_WEIGHT_REGULAR;
    // A pattern without a weight or slant leaves the flag false. Heavier weights than bold count
    // as bold, and oblique counts as italic because it is not roman.
    if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch)
        r.bold = weight >= FC_WEIGHT_BOLD;
    int slant = FC_SLANT_ROMAN;
    if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch)
        r.italic = slant != FC_SLANT_ROMAN;
    return r;
}
} // namespace

std::vector<SystemFontRecord> EnumerateSystemFonts()
{
    std::lock_guard<std::mutex> lock(FontconfigMutex());
    std::vector<SystemFontRecord> fonts;
    FcConfig* config = GetConfig();
    if (config == nullptr)
        return fonts;
    FcPattern* pattern = FcPatternCreate();
    // The argument list is variadic, so its end marker has to be a real pointer; a bare 0 could be
    // passed as an int.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_WEIGHT, FC_SLANT, FC_FULLNAME,
        static_cast<char*>(nullptr));
    FcFontSet* set = FcFontList(config, pattern, objects);
    if (set != nullptr)
    {
        for (int i = 0; i < set->nfont; ++i)
            fonts.push_back(DescribeFontDescriptor(set->fonts[i]));
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return fonts;
}

SystemFontRecord FindSystemFont(const char* family, bool bold, bool italic)
{
    SystemFontRecord none;
    if (family == nullptr || *family == 0)
        return none;
    std::lock_guard<std::mutex> lock(FontconfigMutex());
    FcConfig* config = GetConfig();
    if (config == nullptr)
        return none;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // FcFontMatch expects both substitution steps to have been run on the pattern first.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    SystemFontRecord found;
    if (match != nullptr)
    {
        // Substitutes do not count: the match must carry the family asked for.
        bool sameFamily = false;
        for (int i = 0;; ++i)
        {
            const core::string name = GetString(match, FC_FAMILY, i);
            if (name.empty())
                break;
            if (strcasecmp(name.c_str(), family) == 0)
                sameFamily = true;
        }
        if (sameFamily)
        {
            found = DescribeFontDescriptor(match);
            // The caller's own spelling is kept: asking for "dejavu sans" gives that name back,
            // though the match may say "DejaVu Sans".
            found.family = core::string(family);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}
