/*
 * Keeps recent log lines in a ring, turns logged exceptions into JSON reports and hands them to
 * the uploader. Configure has to run first with reporting enabled; until then OnLogEntry drops
 * what it is given and there is no upload url. OnLogEntry uploads a new exception at once and
 * stores it under its key, later ones with that key raise the stored counter, and FlushRepeats
 * sends the counts. The reporter's methods share their state under one recursive mutex because
 * they call each other while holding it. RestUploads, apart from that, keeps each post's body and
 * client alive until its transfer ends.
 */
#include "Modules/SedgeAnalytics/CrashReporting.h"

#include <chrono>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Modules/SedgeAnalytics/AnalyticsConfig.h"
#include "Modules/SedgeAnalytics/AnalyticsSessionService.h"
#include "Modules/SedgeAnalytics/ConnectSettings.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/SpookyHash.h"

namespace SedgeEngine::Analytics
{
namespace
{
// Going past either of these two limits turns reporting off: the 101st different exception or the
// 10,001st repeat of one, counted since the last flush.
constexpr size_t kMaxStoredReports = 100;
constexpr uint32_t kMaxRepeats = 10000;
constexpr int32_t kLogTypeException = 4;

// Gives the text as a JSON string with its surrounding quotes, escaped by the rapidjson writer.
// The length is passed along, so a zero byte inside the text does not end it early.
std::string Quoted(const std::string& text)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.c_str(), rapidjson::SizeType(text.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string Bool(bool value) { return value ? "true" : "false"; }

// Builds a JSON array of strings: a and b give ["a","b"], and an empty list gives [].
std::string Strings(const std::vector<std::string>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i)
        out += (i != 0 ? "," : "") + Quoted(values[i]);
    return out + "]";
}

// The limit counts bytes; a text of exactly that length is kept whole.
std::string Cut(const std::string& text, size_t limit) { return text.size() > limit ? text.substr(0, limit) : text; }
}

CrashReportLogEntry::CrashReportLogEntry(const std::string& text, uint64_t ts_, uint32_t frame_, int16_t type_)
    : message(Cut(text, kCrashMessageChars)), ts(ts_), frame(frame_), type(type_)
{
}

// Writes at m_Position, the slot of the next entry, which is also the oldest entry once the ring
// has wrapped.
void CrashReportLogBuffer::Append(const CrashReportLogEntry& entry)
{
    // A ring resized to 0 has no slot to write to.
    if (m_Entries.empty())
        return;
    m_Entries[size_t(m_Position)] = entry;
    if (size_t(++m_Position) == m_Entries.size())
    {
        // With 10 slots the tenth entry sets the position back to 0 and marks the ring as wrapped,
        // so the eleventh overwrites the first.
        m_Position = 0;
        m_Wrapped = true;
    }
}

// Before the first wrap the entries are those below m_Position. After it the oldest starts at
// m_Position, so that tail goes first: with 5 slots and position 2 the order is 2, 3, 4, 0, 1.
std::vector<CrashReportLogEntry> CrashReportLogBuffer::Ordered() const
{
    std::vector<CrashReportLogEntry> out;
    if (m_Wrapped)
        out.insert(out.end(), m_Entries.begin() + m_Position, m_Entries.end());
    out.insert(out.end(), m_Entries.begin(), m_Entries.begin() + m_Position);
    return out;
}

// Keeps the newest entries that fit and lays them out again from slot 0. Seven entries resized to
// 5 slots leave the last five, position 0 and wrapped; five entries resized to 10 slots leave
// position 5 and not wrapped.
void CrashReportLogBuffer::Resize(uint32_t size)
{
    if (size == m_Entries.size())
        return;
    // The copy in age order has to be taken before assign overwrites the slots.
    const std::vector<CrashReportLogEntry> ordered = Ordered();
    const size_t keep = std::min<size_t>(ordered.size(), size);
    m_Entries.assign(size, CrashReportLogEntry());
    std::copy(ordered.end() - std::ptrdiff_t(keep), ordered.end(), m_Entries.begin());
    // A completely filled ring has to count as wrapped, because with position 0 and no wrap
    // Ordered would return nothing.
    m_Wrapped = keep == size;
    m_Position = m_Wrapped ? 0 : int32_t(keep);
}

bool AddFrame(CrashReportThread& thread, const CrashReportFrame& frame)
{
    if (thread.frames.size() >= kCrashMaxFrames)
        return false;
    thread.frames.push_back(frame);
    return true;
}

// The type is stored whole. Callers mask the texts before this call, so a secret that lies across
// the cut is masked before it is split.
void CrashReport::SetException(const std::string& type, const std::string& message, const std::string& stack)
{
    exception.type = type;
    exception.message = Cut(message, kCrashMessageChars);
    exception.stackTrace = Cut(stack, kCrashStackChars);
}

// Returns false and leaves the report unchanged once it holds kCrashMaxThreads threads.
bool CrashReport::AddThread(const CrashReportThread& thread)
{
    if (nativeCrash.threads.size() >= kCrashMaxThreads)
        return false;
    nativeCrash.threads.push_back(thread);
    return true;
}

// Writes the report by hand as one JSON object. Free text has to go through Quoted, while numbers
// and booleans are written bare. The log_messages and user_metadata arrays are written even when
// empty; the two exception objects appear when their flags are set.
std::string CrashReport::ToJson() const
{
    std::string out = "{";
    // The values in common are already JSON text and are inserted as they are. Each pair can end
    // in a comma because the counter follows in every report.
    for (const auto& [key, value] : common)
        out += Quoted(key) + ":" + value + ",";
    out += "\"counter\":" + std::to_string(counter);
    if (hasManagedException)
        out += ",\"managed_exception\":{\"type\":" + Quoted(exception.type) + ",\"message\":" + Quoted(exception.message) +
            ",\"stack_trace\":" + Quoted(exception.stackTrace) + "}";
    if (hasNativeCrash)
    {
        out += ",\"native_crash\":{\"signal_name\":" + Quoted(nativeCrash.signalName) + ",\"signal_code\":" + Quoted(nativeCrash.signalCode) +
            ",\"signal_address\":" + std::to_string(nativeCrash.signalAddress) + ",\"signal_pc\":" + std::to_string(nativeCrash.signalPc) + ",\"threads\":[";
        for (size_t t = 0; t < nativeCrash.threads.size(); ++t)
        {
            const CrashReportThread& thread = nativeCrash.threads[t];
            out += std::string(t != 0 ? "," : "") + "{\"number\":" + std::to_string(uint32_t(thread.number)) + ",\"name\":\"\",\"crashed\":" +
                Bool(thread.crashed) + ",\"frames\":[";
            for (size_t f = 0; f < thread.frames.size(); ++f)
            {
                const CrashReportFrame& frame = thread.frames[f];
                out += std::string(f != 0 ? "," : "") + "{\"image_uuid\":" + Quoted(frame.imageUUID) + ",\"image_name\":" +
                    Quoted(frame.imageName) + ",\"image_base_address\":" + std::to_string(frame.imageBase) +
                    ",\"pdb_name\":\"\",\"is_user_image\":" + Bool(frame.isMainImage) + ",\"absolute_pc\":" +
                    std::to_string(frame.instructionPointer) + ",\"relative_pc\":" + std::to_string(frame.offset) +
                    ",\"managed\":false,\"managed_frame_desc\":\"\"}";
            }
            out += "]}";
        }
        out += "]}";
    }
    out += ",\"log_messages\":[";
    for (size_t i = 0; i < logs.size(); ++i)
        out += std::string(i != 0 ? "," : "") + "{\"message\":" + Quoted(logs[i].message) + ",\"ts\":" + std::to_string(logs[i].ts) +
            ",\"frame\":" + std::to_string(logs[i].frame) + ",\"type\":" + std::to_string(logs[i].type) + "}";
    out += "],\"user_metadata\":[";
    for (size_t i = 0; i < metadata.size(); ++i)
        out += std::string(i != 0 ? "," : "") + "{\"key\":" + Quoted(metadata[i].first) + ",\"value\":" + Quoted(metadata[i].second) + "}";
    return out + "]}";
}

// Builds the identity used to recognise repeats. With a type present the message plays no part:
// two exceptions of one type and stack but different messages count as the same one.
std::pair<uint64_t, uint64_t> CrashReportKey(const std::string& type, const std::string& message, const std::string& stack)
{
    const std::string text = (type.empty() ? message : type) + stack;
    // Both halves start from zero, so equal text gives an equal key.
    uint64_t first = 0;
    uint64_t second = 0;
    SpookyHash128(text.data(), text.size(), &first, &second);
    return {first, second};
}

CrashReporter::CrashReporter(AnalyticsPlatform& platform, AnalyticsSessionService* session, Uploader upload, PendingReport pending)
    : m_Platform(platform), m_Session(session), m_Upload(std::move(upload)), m_Pending(std::move(pending))
{
}

bool CrashReporter::IsStarted()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Started;
}

uint32_t CrashReporter::GetLogBufferSize()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Ring.Size();
}

// Empty secrets are refused, since an empty search text is found at every position and the loop in
// Masked would not move on.
void CrashReporter::AddSecret(const std::string& secret)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!secret.empty())
        m_Secrets.push_back(secret);
}

// Replaces each occurrence with as many stars as it has bytes, so the text keeps its length and
// the search can resume right behind the mask. The caller holds m_Lock, which also guards
// m_Secrets.
std::string CrashReporter::Masked(std::string text) const
{
    for (const std::string& secret : m_Secrets)
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + secret.size()))
            text.replace(at, secret.size(), secret.size(), '*');
    return text;
}

bool CrashReporter::SetLogBufferSize(uint32_t size, std::string* error)
{
    if (size > kCrashMaxLogBuffer)
    {
        if (error != nullptr)
            *error = "logBufferSize must be less than or equal to " + std::to_string(kCrashMaxLogBuffer);
        return false;
    }
    // Taken again when Configure calls this with the lock held, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Ring.Resize(size);
    return true;
}

// Can run repeatedly with new settings. A disabled configuration leaves m_Started as it was and
// stops reports through m_Enabled; a later enabled one resumes them with the same stored
// exceptions. After m_Off is set nothing is taken over any more.
void CrashReporter::Configure(const ConnectSettingsRecords* settings)
{
    if (settings == nullptr)
        return;
    const CrashReportingSettings& crash = settings->GetCrashReportingSettings();
    bool sendPending = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (m_Off)
            return;
        m_Enabled = crash.m_Enabled;
        if (!m_Enabled)
            return;
        // The session's ids are read here, on the main thread: reports are filled on any.
        if (m_Session != nullptr)
        {
            m_UserId = m_Session->GetUserId();
            m_SessionId = m_Session->GetSessionId();
        }
        // A project without a cloud id reports under its local app id, as its events do.
        std::string project = m_Platform.CloudProjectId();
        if (project.empty())
            project = "local." + m_Platform.ProductGuid();
        m_UploadUrl = crash.m_EventUrl + "/api/v2/projects/" + project + "/reports";
        // The result is not looked at: a configured size above the limit leaves the ring at its
        // present size.
        SetLogBufferSize(crash.m_LogBufferSize, nullptr);
        // Has to be read before m_Started is set, so that just the configuration that starts
        // reporting sends the pending crash.
        sendPending = !m_Started;
        m_Started = true;
    }
    // Done after the block above has released the lock, so the pending-report callback is not run
    // under it.
    if (sendPending)
        SendPendingNativeReport();
}

void CrashReporter::SendPendingNativeReport()
{
    CrashReport pending;
    if (!m_Pending || !m_Pending(pending))
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Without context, because the ring holds log lines of this run and the crash belongs to the
    // previous one.
    Fill(pending, false);
    Upload(pending);
}

// Other entries go into the ring, while exceptions are uploaded or counted. If one exception
// occurs four times before a flush, the first is uploaded with counter 1 and the flush sends a
// second report with counter 3.
void CrashReporter::OnLogEntry(const std::string& message, const std::string& type, const std::string& stack, int32_t logType, uint32_t frame)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Started || !m_Enabled)
        return;
    if (logType != kLogTypeException)
    {
        if (m_Ring.Size() != 0)
            m_Ring.Append(CrashReportLogEntry(Masked(message), m_Platform.UnixMilliseconds(), frame, int16_t(logType)));
        return;
    }
    // The key is made from the unmasked texts; the report itself gets masked ones.
    const auto key = CrashReportKey(type, message, stack);
    auto stored = m_Stored.find(key);
    if (stored == m_Stored.end())
    {
        CrashReport report;
        report.hasManagedException = true;
        report.SetException(Masked(type), Masked(message), Masked(stack));
        Fill(report, true);
        Upload(report);
        // The first occurrence has been sent, so the stored copy starts at 0 and from here on
        // counts repeats not yet sent.
        report.counter = 0;
        m_Stored.emplace(key, std::move(report));
        if (m_Stored.size() <= kMaxStoredReports)
            return;
    }
    else
    {
        // Refreshes the common fields and log lines, so the report sent at the flush describes the
        // latest repeat. The report id stays that of the first upload.
        Fill(stored->second, true);
        if (++stored->second.counter <= kMaxRepeats && m_Stored.size() <= kMaxStoredReports)
            return;
    }
    // Too many different exceptions, or too many repeats of one: off for the rest of the run.
    FlushRepeats();
    m_Started = false;
    // Keeps Configure from starting the reporter again.
    m_Off = true;
}

// Sends the stored reports that have repeats and returns how many there were. The store is then
// emptied, so the next occurrence of a known exception is uploaded at once as a new report with a
// new id.
uint32_t CrashReporter::FlushRepeats()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    uint32_t sent = 0;
    for (auto& [key, report] : m_Stored)
    {
        if (report.counter == 0)
            continue;
        Upload(report);
        report.counter = 0;
        ++sent;
    }
    m_Stored.clear();
    return sent;
}

// Fills the common fields anew, plus the log lines and metadata when withContext is set. Called
// with m_Lock held.
void CrashReporter::Fill(CrashReport& report, bool withContext)
{
    const DeviceInfoValues device = m_Platform.DeviceInfo();
    // The id is made once per report and has to exist before the list below quotes it.
    if (report.clientReportId.empty())
    {
        uint32_t words[4];
        m_Platform.NewGuid(words);
        report.clientReportId = GuidToString(words);
    }
    const std::string engine = m_Platform.EngineVersion();
    const std::string n = "0";
    // Each value has to be finished JSON, since ToJson inserts it as it stands: strings through
    // Quoted, lists through Strings, numbers as plain digits. Fields given n are sent as 0.
    report.common = {
        {"app_build", Quoted(device.bundleVersion)},
        {"install_mode", Quoted(device.appInstallMode)},
        {"install_store", Quoted(device.appInstallStore)},
        {"name", Quoted(device.appName)},
        {"version", Quoted(device.appVersion)},
        {"build_guid", Quoted(m_Platform.BuildGuid())},
        {"build_tags", Strings(device.buildTags)},
        {"client_report_id", Quoted(report.clientReportId)},
        {"client_ts", std::to_string(m_Platform.UnixMilliseconds())},
        {"userid", Quoted(m_UserId)},
        {"debug_device", Bool(m_Platform.IsDebugBuild())},
        {"cpu", Quoted(device.cpu)},
        {"cpu_count", std::to_string(device.cpuCount)},
        {"cpu_freq", n},
        {"device_info_flags", std::to_string(device.flags)},
        {"device_model", Quoted(device.model)},
        {"device_ram", std::to_string(device.ram)},
        {"screen_size", Quoted(device.screen)},
        {"screen_dpi", std::to_string(device.dpi)},
        {"refresh_rate", n},
        {"sensor_flags", std::to_string(device.sensors)},
        {"system_language", Quoted(device.lang)},
        {"device_type", "1"},
        {"device_vram", std::to_string(device.vram)},
        {"enabled_vr_devices", Strings(device.vrDevices)},
        {"gpu_api", std::to_string(device.gfxApi)},
        {"gpu_caps", std::to_string(device.gfxFlags)},
        {"gpu_copy_texture_support", std::to_string(device.copyTextureSupport)},
        {"gpu_device_id", std::to_string(device.gfxDeviceId)},
        {"gpu_vendor_id", std::to_string(device.gfxVendorId)},
        {"gpu_driver", Quoted(device.gfxDriver)},
        {"gpu_max_cubemap_size", std::to_string(device.maxCubemapSize)},
        {"gpu_max_texture_size", std::to_string(device.maxTextureSize)},
        {"gfx", Quoted(device.gfxName)},
        {"gpu_render_texture_support", std::to_string(device.gfxRt)},
        {"gpu_shader_caps", std::to_string(device.gfxShader)},
        {"gpu_supported_render_target_count", std::to_string(device.renderTargetCount)},
        {"gpu_texture_format_support", std::to_string(device.gfxTex)},
        {"gpu_vendor", Quoted(device.gfxVendor)},
        {"gpu_version", Quoted(device.gfxVersion)},
        {"is_editor", "false"},
        {"is_fullscreen", "false"},
        {"is_wsar_remote", Bool(device.playerSettingsSwitch)},
        {"is_ar_app", Bool(device.arPluginLoaded)},
        {"localprojectid", Quoted(m_Platform.ProductGuid())},
        {"os_family", n},
        {"os", Quoted(device.osVersion)},
        {"platform", Quoted("iPhonePlayer")},
        {"platformid", "8"},
        {"appid", Quoted(m_Platform.CloudProjectId())},
        {"screen_orientation", n},
        {"scripting_backend", Quoted("native")},
        {"sessionid", std::to_string(m_SessionId)},
        {"sdk_ver", Quoted(engine)},
        {"sdk_ver_full", Quoted(engine)},
        {"vr_device_name", Quoted(device.vrDeviceName)},
        {"vr_device_model", Quoted(device.vrDeviceModel)},
    };
    if (!withContext)
        return;
    report.logs = m_Ring.Ordered();
    report.metadata.assign(m_Metadata.begin(), m_Metadata.end());
}

// Does nothing without an uploader or before Configure has set the url.
void CrashReporter::Upload(const CrashReport& report)
{
    if (!m_Upload || m_UploadUrl.empty())
        return;
    PrintConsole("Uploading Crash Report\n");
    m_Upload(m_UploadUrl, report.ToJson());
}

// Drops finished uploads. The caller holds m_Lock, as the mutex is not recursive.
void RestUploads::Reap()
{
    m_Uploads.remove_if([](const std::unique_ptr<Upload>& upload) { return upload->sink.IsDone(); });
}

// Returns true once the transfer has begun, and false when the endpoint is not allowed, no client
// can be made or the post cannot start.
bool RestUploads::Post(const std::string& url, const std::string& body, const std::string& contentType)
{
    if (!IsAllowedEndpoint(url, std::string()) || !m_Clients)
        return false;
    auto upload = std::make_unique<Upload>();
    upload->client = m_Clients();
    if (!upload->client)
        return false;
    // The client is given a pointer into this copy, so the body has to live in the Upload and not
    // in the caller's string.
    upload->body = body;
    upload->client->SetUrl(url);
    upload->client->SetRequestHeader("Content-Type", contentType);
    upload->client->SetPostData(upload->body.data(), upload->body.size());
    upload->client->SetDownloader(&upload->sink);
    std::lock_guard<std::mutex> lock(m_Lock);
    Reap();
    if (upload->client->Post() != 0)
        return false;
    // Moving the pointer leaves the Upload at its address, so the client's pointers to its body
    // and sink stay valid. When an Upload is dropped, the client, declared last, is destroyed
    // before both.
    m_Uploads.push_back(std::move(upload));
    return true;
}

size_t RestUploads::Running()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Reap();
    return m_Uploads.size();
}

// Waits up to 200 times 10 milliseconds, about two seconds, for running transfers and aborts the
// rest.
RestUploads::~RestUploads()
{
    // A report sent just before the end still gets out when the collector answers soon.
    for (int i = 0; i < 200 && Running() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Taken after the loop, because Running locks the same mutex itself.
    std::lock_guard<std::mutex> lock(m_Lock);
    for (auto& upload : m_Uploads)
        if (!upload->sink.IsDone())
            upload->client->Abort();
    m_Uploads.clear();
}
}
