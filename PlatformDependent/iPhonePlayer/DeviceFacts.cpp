/*
 * Turns the hardware model string into a family, a major and a minor number and looks these up in
 * one table for a generation code; screen density, orientations and stylus support then follow
 * from that code alone. Names and identifiers are asked from the platform and kept as copies, so
 * callers may hold the returned pointers and must not free them. The model, the language and the
 * font order are settled by the first call, while a missing name or vendor identifier is asked for
 * again. The remaining functions forward to the platform services or return fixed answers.
 */
#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "Platform/Darwin/Kernel.h"
#include "Platform/Darwin/UIDevice.h"
#include "PlatformDependent/iPhonePlayer/PlatformStrings.h"

namespace
{
// One table row matches a family, an exact major number and a range of minor numbers with both
// ends included. Rows may share a generation: phone 9,1 and phone 9,3 both give 31.
struct GenerationRow
{
    int32_t family;
    int32_t major;
    int32_t minorLow;
    int32_t minorHigh;
    int32_t generation;
};

// Families: 1 phone, 2 tablet, 3 player, 4 television.
const GenerationRow kGenerations[] = {
    {1, 2, 1, 1, 3}, {1, 3, 1, 3, 8}, {1, 4, 1, 1, 11}, {1, 5, 3, 4, 17}, {1, 5, 1, 2, 13}, {1, 6, 1, 2, 18},
    {1, 7, 2, 2, 21}, {1, 7, 1, 1, 22}, {1, 8, 1, 1, 25}, {1, 8, 2, 2, 26}, {1, 8, 4, 4, 29}, {1, 9, 1, 1, 31},
    {1, 9, 3, 3, 31}, {1, 9, 2, 2, 32}, {1, 9, 4, 4, 32}, {1, 10, 1, 1, 37}, {1, 10, 4, 4, 37}, {1, 10, 2, 2, 38},
    {1, 10, 5, 5, 38}, {1, 10, 3, 3, 39}, {1, 10, 6, 6, 39}, {1, 11, 8, 8, 42}, {1, 11, 2, 2, 40}, {1, 11, 4, 4, 41},
    {1, 11, 6, 6, 41}, {3, 4, 1, 1, 9}, {3, 5, 1, 1, 14}, {3, 7, 1, 1, 33}, {2, 2, 5, 7, 15}, {2, 4, 4, 6, 20},
    {2, 4, 7, 9, 23}, {2, 5, 1, 2, 28}, {2, 2, 1, 4, 10}, {2, 3, 1, 3, 12}, {2, 3, 4, 6, 16}, {2, 6, 11, 12, 34},
    {2, 7, 5, 6, 45}, {2, 4, 1, 3, 19}, {2, 5, 3, 4, 24}, {2, 6, 7, 8, 27}, {2, 7, 1, 2, 35}, {2, 6, 3, 4, 30},
    {2, 7, 3, 4, 36}, {2, 8, 1, 4, 43}, {2, 8, 5, 8, 44}, {4, 5, 3, 3, 1001}, {4, 6, 2, 2, 1002},
};

// Copies kept for the life of the process (callers hold the pointers).
const char* Keep(const std::string& text)
{
    static std::mutex s_Mutex;
    // Allocated and never deleted, so the pointers handed out stay valid even while static objects
    // are destroyed at exit.
    static std::set<std::string>* s_Kept = new std::set<std::string>();
    std::lock_guard<std::mutex> lock(s_Mutex);
    // A set does not move its elements when it grows, which keeps earlier pointers valid.
    // Inserting a text that is already there returns the stored one, so repeats cost no memory.
    return s_Kept->insert(text).first->c_str();
}

// A platform string cached as a copy once answered; a nil answer is asked again next time.
const char* CachedCopy(std::atomic<const char*>& slot, NSStringPtr (*ask)())
{
    // The acquire load pairs with the exchange below: a thread that sees the pointer also sees the
    // characters behind it.
    if (const char* cached = slot.load(std::memory_order_acquire))
        return cached;
    const NSStringPtr answer = ask();
    if (!answer)
        return nullptr;
    // The slot needs its own copy, because it must not depend on how long the platform's string
    // lives.
    const char* copy = strdup(answer->UTF8String());
    const char* expected = nullptr;
    // Two threads may both find the slot empty and ask. The first to store wins; the other frees
    // its copy and returns the winner's, which the failed exchange has put in "expected". So every
    // caller gets the same pointer.
    if (!slot.compare_exchange_strong(expected, copy, std::memory_order_acq_rel))
    {
        std::free(const_cast<char*>(copy));
        return expected;
    }
    return copy;
}

// Reads decimal digits and leaves p on the first character it did not take. Without a digit at the
// start it returns false and changes neither p nor out.
bool ParseNumber(const char*& p, int32_t& out)
{
    if (*p < '0' || *p > '9')
        return false;
    int64_t value = 0;
    // The bound stops before the number can overflow: the last step starts from at most 99999, so
    // the value is at most 999999 and fits 32 bits.
    while (*p >= '0' && *p <= '9' && value < 100000)
        value = value * 10 + (*p++ - '0');
    out = int32_t(value);
    return true;
}
}

const char* SedgeGetDeviceModel()
{
    // The static initializer runs once, even with several threads calling, and a failure is kept
    // too: null then stays the answer for the process.
    static const char* s_Model = [] {
        size_t length = 0;
        // The first call has no buffer and only asks for the length; the second one fetches the
        // text.
        if (sysctlbyname("hw.machine", nullptr, &length, nullptr, 0) != 0)
            return static_cast<const char*>(nullptr);
        // One byte more than reported, so that the terminator written below has room even when the
        // value fills the whole length.
        char* buffer = static_cast<char*>(std::malloc(length + 1));
        if (buffer == nullptr)
            return static_cast<const char*>(nullptr);
        const char* model = nullptr;
        if (sysctlbyname("hw.machine", buffer, &length, nullptr, 0) == 0)
        {
            buffer[length] = 0;
            model = strdup(buffer);
        }
        std::free(buffer);
        return model;
    }();
    return s_Model;
}

int32_t SedgeGetProcessorCount()
{
    // Zero means not known yet. A failed query returns 0 without storing it, so the next call
    // tries again. Relaxed order is enough because no other data hangs on this number, and threads
    // that race just store the count they were given.
    static std::atomic<int32_t> s_Count {0};
    if (const int32_t cached = s_Count.load(std::memory_order_relaxed))
        return cached;
    int count = 0;
    size_t size = sizeof(count);
    const int mib[2] = {CTL_HW, HW_NCPU};
    if (sysctl(mib, 2, &count, &size, nullptr, 0) != 0 || count <= 0)
        return 0;
    s_Count.store(count, std::memory_order_relaxed);
    return count;
}

int32_t SedgeDeviceGenerationForModel(const char* model)
{
    if (model == nullptr)
        return 0;
    struct Prefix
    {
        const char* name;
        int32_t family;
    };
    // No name here is the start of another, so the order of the entries does not matter. A model
    // that matches none keeps family 0, and p stays at its first character.
    const Prefix prefixes[] = {{"iPhone", 1}, {"iPad", 2}, {"iPod", 3}, {"AppleTV", 4}};
    int32_t family = 0;
    const char* p = model;
    for (const Prefix& prefix : prefixes)
        if (std::strncmp(model, prefix.name, std::strlen(prefix.name)) == 0)
        {
            family = prefix.family;
            p = model + std::strlen(prefix.name);
            break;
        }
    int32_t major = 0, minor = 0;
    // "iPhone10,6" gives major 10, skips one separator, gives minor 6 and must end there; the row
    // {1, 10, 6, 6, 39} then answers 39. The test for 0 comes before ++p so that "iPhone10" is not
    // read past its terminator.
    const bool parsed = ParseNumber(p, major) && *p != 0 && (++p, ParseNumber(p, minor)) && *p == 0;
    if (parsed)
        for (const GenerationRow& row : kGenerations)
            if (row.family == family && row.major == major && minor >= row.minorLow && minor <= row.minorHigh)
                return row.generation;
    // A model newer than the table still gets a family answer: "iPhone99,1" gives 10001. "x86_64"
    // has no family and gives 0, and so does a television without a row.
    return family >= 1 && family <= 3 ? 10000 + family : 0;
}

int32_t SedgeGetDeviceGeneration() { return SedgeDeviceGenerationForModel(SedgeGetDeviceModel()); }

float SedgeScreenDPIForGeneration(int32_t g)
{
    switch (g)
    {
        case 3: case 15: return 163.0f;
        case 10: return 132.0f;
        case 12: case 16: case 19: case 24: case 27: case 30: case 34: case 35: case 36: case 43: case 44: case 45:
        case 10002: return 264.0f;
        case 22: case 26: case 32: case 38: return 401.0f;
        case 39: case 40: case 41: return 458.0f;
        case 0: case 1001: case 1002: return 0.0f;
        default: break;
    }
    if (g == 10001 || g == 10003)
        return 326.0f;
    // The table decides which codes are real: 42 has a row but no case above and gets 326, while 5
    // has no row and gets 0. A new row therefore reports 326 until its code is given a case.
    for (const GenerationRow& row : kGenerations)
        if (row.generation == g)
            return 326.0f;
    return 0.0f;
}

// 26 is 30 with the bit of value 4 taken out.
int32_t SedgeAllowedRequestOrientationsForGeneration(int32_t g) { return g >= 39 && g <= 42 ? 26 : 30; }
// These four codes all belong to tablet rows. The fallback code 10002 is not among them, so a
// tablet missing from the table reports no stylus.
bool SedgeDeviceGenerationSupportsStylus(int32_t g) { return g == 27 || g == 30 || g == 35 || g == 36; }

const char* SedgeGetDeviceName()
{
    static std::atomic<const char*> s_Name {nullptr};
    return CachedCopy(s_Name, [] { return UIDevice::currentDevice().name(); });
}

const char* SedgeGetSystemName()
{
    static std::atomic<const char*> s_SystemName {nullptr};
    return CachedCopy(s_SystemName, [] { return UIDevice::currentDevice().systemName(); });
}

const char* SedgeGetSystemVersion()
{
    static std::atomic<const char*> s_SystemVersion {nullptr};
    return CachedCopy(s_SystemVersion, [] { return UIDevice::currentDevice().systemVersion(); });
}

const char* SedgePreferredLanguageFrom(const char* language, const char* lcAll, const char* lcMessages, const char* lang)
{
    // LANGUAGE is a colon-separated priority list; the others one locale name each.
    std::string chosen;
    const char* candidates[] = {language, lcAll, lcMessages, lang};
    // The first variable that yields a usable name ends the search; unset, empty, "C" and "POSIX"
    // values pass on to the next.
    for (int i = 0; i < 4 && chosen.empty(); ++i)
    {
        const char* value = candidates[i];
        if (value == nullptr || *value == 0)
            continue;
        std::string name(value);
        // Only the first entry of the list is taken: "de:en" becomes "de".
        if (i == 0)
            name = name.substr(0, name.find(':'));
        // Cuts the encoding and the modifier: "de_DE.UTF-8@euro" becomes "de_DE". This has to come
        // before the test for "C", since "C.UTF-8" only becomes "C" here.
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty() || name == "C" || name == "POSIX")
            continue;
        chosen = name;
    }
    if (chosen.empty())
        return nullptr;
    // "zh_CN" is the tag "zh-CN"; only letters, digits and separators pass.
    std::string tag;
    for (char c : chosen)
    {
        if (c == '_')
            c = '-';
        // A foreign character rejects the whole result; the later variables are not tried in its
        // place.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return nullptr;
        tag += c;
    }
    return Keep(tag);
}

const char* SedgeGetPreferredLanguage()
{
    static const char* s_Language = SedgePreferredLanguageFrom(
        std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    return s_Language;
}

void SedgeCJKFallbackFontsFor(const char* language, const char* out[4])
{
    static const char* const kJapanese = "Hiragino Kaku Gothic ProN";
    static const char* const kTraditional = "Heiti TC";
    static const char* const kSimplified = "Heiti SC";
    static const char* const kKorean = "Apple SD Gothic Neo";
    // Null becomes an empty text, which matches neither prefix and so takes the last order.
    const std::string lang = language ? language : "";
    if (lang.rfind("ko", 0) == 0)
    {
        out[0] = kKorean, out[1] = kJapanese, out[2] = kTraditional, out[3] = kSimplified;
    }
    else if (lang.rfind("zh", 0) == 0)
    {
        out[0] = kTraditional, out[1] = kSimplified, out[2] = kJapanese, out[3] = kKorean;
    }
    else
    {
        out[0] = kJapanese, out[1] = kTraditional, out[2] = kSimplified, out[3] = kKorean;
    }
}

const char* const* SedgeGetCJKFallbackFonts()
{
    static const char* s_Fonts[4];
    static std::once_flag s_Once;
    // Callers that arrive during the first call wait until the array is full, so none sees a
    // half-filled list.
    std::call_once(s_Once, [] { SedgeCJKFallbackFontsFor(SedgeGetPreferredLanguage(), s_Fonts); });
    return s_Fonts;
}

bool gyroscopeEnabled = false;
bool stylusDetailsEnabled = false;

const char* SedgeGetBundlePath() { return GetBundlePath(); }
const char* SedgeGetDocumentsPath() { return GetDocumentsDirectory(); }
const char* SedgeGetLibraryPath() { return GetLibraryFolder(); }
const char* SedgeGetCachesPath() { return GetCachesDirectory(); }
bool SedgeSetExcludedFromBackup(const char* path, bool exclude) { return SetExcludedFromBackup(path, exclude); }
const char* SedgeGetVendorIdentifier()
{
    static std::atomic<const char*> s_Vendor {nullptr};
    return CachedCopy(s_Vendor, [] {
        const NSUUIDPtr vendor = UIDevice::currentDevice().identifierForVendor();
        // A null here leaves the slot empty, so the vendor identifier is asked for again on the
        // next call.
        return vendor ? vendor->UUIDString() : nullptr;
    });
}

const char* SedgeGetDeviceUniqueIdentifier()
{
    static std::atomic<const char*> s_Unique {nullptr};
    return CachedCopy(s_Unique, [] {
        const char* vendor = SedgeGetVendorIdentifier();
        // The same identifier as the vendor's, wrapped in a platform string again because
        // CachedCopy expects one from its question. Its copy sits in a slot of its own.
        return vendor ? SedgeNSStringFromCString(vendor) : nullptr;
    });
}

const char* SedgeGetAdvertisingIdentifier()
{
    // Asked on every call: the identifier changes when the user resets it.
    static std::mutex s_Lock;
    static const char* s_Copy = nullptr;
    ASIdentifierManager* manager = ASIdentifierManager::sharedManager();
    const NSUUIDPtr identifier = manager ? manager->advertisingIdentifier() : nullptr;
    const NSStringPtr text = identifier ? identifier->UUIDString() : nullptr;
    // The platform is asked before the lock is taken; the lock covers comparing and replacing the
    // shared s_Copy.
    std::lock_guard<std::mutex> lock(s_Lock);
    // Callers may still hold the previous copy: every copy is kept, none freed.
    if (text && (s_Copy == nullptr || std::strcmp(s_Copy, text->UTF8String()) != 0))
        s_Copy = Keep(text->UTF8String());
    // When the platform gives no answer this time, the last known identifier is returned.
    return s_Copy;
}

bool SedgeIsAdvertisingTrackingEnabled()
{
    ASIdentifierManager* manager = ASIdentifierManager::sharedManager();
    return manager != nullptr && manager->isAdvertisingTrackingEnabled();
}

bool SedgeMainScreenIsP3() { return UIScreen::mainScreen().traitCollection().displayGamut == UIDisplayGamutP3; }
// The functions without an argument pass this device's code to the ones that take a generation, so
// the rules themselves can be tried with any code.
float SedgeGetScreenDPI() { return SedgeScreenDPIForGeneration(SedgeGetDeviceGeneration()); }
int32_t SedgeAllowedRequestOrientations() { return SedgeAllowedRequestOrientationsForGeneration(SedgeGetDeviceGeneration()); }
bool SedgeDeviceSupportsStylus() { return SedgeDeviceGenerationSupportsStylus(SedgeGetDeviceGeneration()); }
bool SedgeScriptExceptionsAreFatal() { return false; }
bool SedgeSystemVersionAtLeast9_1() { return true; }
bool SedgeSystemVersionAtLeast11_0() { return true; }
