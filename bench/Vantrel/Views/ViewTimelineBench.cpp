// The timeline view's frame over sessions of 10^5, 10^6 and 5 x 10^6 activities, drawn by the widget-view pass into
// a 1920 x 1080 offscreen output on the software GPU (lavapipe, forced through VK_ICD_FILENAMES) without the
// validation layer. Each session has eight activity rows of five lanes, a counters row, 1,000 flows and 100 markers,
// written with the session store's writers into a scratch folder and uploaded as the data server uploads them.
//
// Cases: the whole 10 s visible, 1 % of it, the zoom whose labels come nearest 2,000 (a label takes the widest
// glyph and two margins, 46 pixels with the embedded face, so 40 lanes of 1,920 pixels hold about 1,650 at most), and
// an hour-long session zoomed out. Per frame: the record time (from the frame's start to its submission, in wall time
// and in the render thread's CPU time) and the execution time (from the submission to the frame's fence, one frame
// at a time), the draws, descriptor sets and instances the driver was given, the time the label rule's scan over
// every record takes, and ConsumeState; after the frames, the resident and the device memory. The 5 x 10^6 session is
// there for the memory slope only.
//
// Each session is built and measured in a child process of its own, so that its memory figures do not include what
// an earlier session left in the allocator. Usage: vantrel-views-bench [--quick] (--quick: the 10^5 cases only).

#include "../../Support/ScratchFolder.h"
#include "Support/FrameGraphTestEngine.h"
#include "Support/VulkanShim.h"

#include "App/EventSink.h"
#include "Core/MainThread.h"
#include "Core/ProcessTimeBase.h"
#include "Data/Store/DataRequest.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/ProfilerDataReader.h"
#include "Data/Store/SessionRecords.h"
#include "Draw2D/EmbeddedFonts.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/GlyphProvider.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "Engine/BufferManager.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"
#include "Engine/Outputs/GfxOutputOffscreen.h"
#include "Engine/RenderStrategy.h"
#include "FrameGraph/FrameGraph.h"
#include "Shaders/ShaderBinDirectory.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"
#include "State/Metric.h"
#include "State/MetricsState.h"
#include "State/StateSnapshot.h"
#include "State/StateTheme.h"
#include "Views/Rows/ActivityLabelFit.h"
#include "Views/Rows/TimeToX.h"
#include "Views/ViewTimeline.h"
#include "Views/WidgetViewPass.h"
#include "Views/WidgetViewPassStrategy.h"
#include "Vulkan/VulkanDevice.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{
namespace
{

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint16_t kChannels = 8;
constexpr uint16_t kLanes = 5;
constexpr uint16_t kCounterId = 100;
constexpr int64_t kFlows = 1000;
constexpr int64_t kMarkers = 100;
constexpr int64_t kCounterSamples = 1000;
constexpr int64_t kSecond = ProfilerData::kSegmentLength;
constexpr int64_t kLabelTarget = 2000;
// Each activity row holds its five lanes and the separator line; the counters row takes what is left below them.
constexpr int32_t kActivityRowHeight = kLanes * StateTheme::kDefaultActivityHeight + 1;
constexpr int32_t kCounterRowHeight =
    int32_t(kHeight) - StateTheme::kDefaultTimebarHeight - kChannels * kActivityRowHeight;

// The figures are measured over this many frames after two that warm the pipelines and the glyph atlas up, or fewer
// when a case takes longer than kCaseBudget.
constexpr int kFrames = 10;
constexpr int kMinimumFrames = 3;
constexpr int64_t kCaseBudget = 4 * kSecond;

// What the driver was asked to do since the last Reset: draws (direct and indexed), the instances they drew,
// descriptor sets allocated; and when the latest queue submission began. The counting entry points sit in the shim
// in front of the driver's.
struct DriverCounts
{
    std::atomic<uint64_t> draws{0};
    std::atomic<uint64_t> instances{0};
    std::atomic<uint64_t> descriptorSets{0};
    std::atomic<int64_t> lastSubmit{0};

    void Reset()
    {
        draws = 0;
        instances = 0;
        descriptorSets = 0;
        lastSubmit = 0;
    }
};

DriverCounts g_counts;

VKAPI_ATTR void VKAPI_CALL CountDraw(VkCommandBuffer commandBuffer, uint32_t vertexCount, uint32_t instanceCount,
                                     uint32_t firstVertex, uint32_t firstInstance)
{
    static const auto next = vulkan_test::VulkanShim::Current().Next<PFN_vkCmdDraw>("vkCmdDraw");
    g_counts.draws.fetch_add(1, std::memory_order_relaxed);
    g_counts.instances.fetch_add(instanceCount, std::memory_order_relaxed);
    next(commandBuffer, vertexCount, instanceCount, firstVertex, firstInstance);
}

VKAPI_ATTR void VKAPI_CALL CountDrawIndexed(VkCommandBuffer commandBuffer, uint32_t indexCount, uint32_t instanceCount,
                                            uint32_t firstIndex, int32_t vertexOffset, uint32_t firstInstance)
{
    static const auto next = vulkan_test::VulkanShim::Current().Next<PFN_vkCmdDrawIndexed>("vkCmdDrawIndexed");
    g_counts.draws.fetch_add(1, std::memory_order_relaxed);
    g_counts.instances.fetch_add(instanceCount, std::memory_order_relaxed);
    next(commandBuffer, indexCount, instanceCount, firstIndex, vertexOffset, firstInstance);
}

VKAPI_ATTR VkResult VKAPI_CALL CountAllocateDescriptorSets(VkDevice device, const VkDescriptorSetAllocateInfo* info,
                                                           VkDescriptorSet* sets)
{
    static const auto next =
        vulkan_test::VulkanShim::Current().Next<PFN_vkAllocateDescriptorSets>("vkAllocateDescriptorSets");
    g_counts.descriptorSets.fetch_add(info->descriptorSetCount, std::memory_order_relaxed);
    return next(device, info, sets);
}

// The process's resident memory, bytes: anonymous (heap, and the device memory of a software GPU) and file pages
// (the session's mapped record files). Zero when /proc cannot be read.
struct Resident
{
    uint64_t anonymous = 0;
    uint64_t file = 0;
};

Resident ReadResident()
{
    Resident resident;
    std::ifstream status("/proc/self/status");
    std::string line;
    while(std::getline(status, line))
    {
        if(line.rfind("RssAnon:", 0) == 0)
        {
            resident.anonymous = std::strtoull(line.c_str() + 8, nullptr, 10) * 1024;
        }
        else if(line.rfind("RssFile:", 0) == 0)
        {
            resident.file = std::strtoull(line.c_str() + 8, nullptr, 10) * 1024;
        }
    }
    return resident;
}

// The calling thread's CPU time so far.
int64_t ThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string ReadLoad()
{
    std::ifstream load("/proc/loadavg");
    std::string line;
    std::getline(load, line);
    return line;
}

// A session of `seconds` seconds with about `activities` activities: on each of the eight channels, stacks of five
// nested activities (a recurring "Frame", named "Update", recurring "Physics", named "Solve" and "Job" inside one
// another, each shorter than its parent by 1/128 of the stack on each side), one stack every period, none across a
// second; the stacks' lengths vary between 0.9 and 0.99 of the period, so that the rows are nearly full and at some
// zoom about 2,000 activities are long enough for a label. 1,000 flows from one channel's second lane
// to the next channel's first, 100 markers and 1,000 samples of one counter, all spread evenly over the session and
// written in time order with the activities.
class BenchSessionWriter
{
public:
    BenchSessionWriter(ProfilerData& store, int64_t activities, int64_t seconds)
        : m_store(&store)
        , m_length(seconds * kSecond)
        , m_stacks(std::max<int64_t>(activities / (kChannels * kLanes), 1))
        , m_period(m_length / m_stacks)
    {
    }

    // The activities written.
    int64_t Write()
    {
        m_store->AddRecurringActivity(0, "Frame", 0x3050A0);
        m_store->AddRecurringActivity(1, "Physics", 0x40A050);
        m_store->AddCounter(kCounterId, "Memory", 0x20C0F0);
        for(uint16_t channel = 0; channel < kChannels; ++channel)
        {
            m_store->AddActivityChannel(channel, "Worker " + std::to_string(channel), 0);
        }
        int64_t written = 0;
        for(int64_t stack = 0; stack < m_stacks; ++stack)
        {
            const int64_t start = stack * m_period;
            WriteEventsBefore(start);
            // Within its second: the last stack of a second may be cut short.
            const int64_t secondEnd = (start / kSecond + 1) * kSecond;
            for(uint16_t channel = 0; channel < kChannels; ++channel)
            {
                const uint64_t hash = Hash(uint64_t(stack) * kChannels + channel);
                const int64_t length =
                    std::min<int64_t>(m_period * int64_t(900 + hash % 91) / 1000, secondEnd - start - 1);
                written += WriteStack(channel, start, std::max<int64_t>(length, kLanes * 2));
            }
        }
        WriteEventsBefore(m_length);
        return written;
    }

private:
    static uint64_t Hash(uint64_t value)
    {
        value ^= value >> 33;
        value *= 0xff51afd7ed558ccdull;
        value ^= value >> 33;
        value *= 0xc4ceb9fe1a85ec53ull;
        value ^= value >> 33;
        return value;
    }

    int64_t WriteStack(uint16_t channel, int64_t start, int64_t length)
    {
        const int64_t step = length / 128;
        const uint64_t first = m_nextId;
        for(uint32_t depth = 0; depth < kLanes; ++depth)
        {
            const int64_t time = start + depth * step;
            const uint64_t id = first + depth;
            switch(depth)
            {
                case 0:
                    m_store->StartRecurringActivity(channel, id, time, 0);
                    break;
                case 2:
                    m_store->StartRecurringActivity(channel, id, time, 1);
                    break;
                case 1:
                    m_store->StartActivity(channel, id, time, "Update", 0);
                    break;
                case 3:
                    m_store->StartActivity(channel, id, time, "Solve", 0);
                    break;
                default:
                    m_store->StartActivity(channel, id, time, "Job", 0);
                    break;
            }
        }
        for(uint32_t depth = kLanes; depth-- > 0;)
        {
            m_store->StopActivity(channel, first + depth, start + length - depth * step);
        }
        m_nextId += kLanes;
        return kLanes;
    }

    // The flows, markers and counter samples that lie before time.
    void WriteEventsBefore(int64_t time)
    {
        while(m_flow < kFlows && EventTime(m_flow, kFlows) < time)
        {
            const int64_t at = EventTime(m_flow, kFlows);
            const auto channel = uint16_t(m_flow % kChannels);
            m_store->AddFlow(channel, at, 1, uint16_t((channel + 1) % kChannels), at + m_period / 2, 0);
            ++m_flow;
        }
        while(m_marker < kMarkers && EventTime(m_marker, kMarkers) < time)
        {
            const std::string text = "Marker " + std::to_string(m_marker);
            m_store->AddMarker(EventTime(m_marker, kMarkers), text.c_str());
            ++m_marker;
        }
        while(m_sample < kCounterSamples && EventTime(m_sample, kCounterSamples) < time)
        {
            m_store->SetCounterValue(kCounterId, EventTime(m_sample, kCounterSamples),
                                     float(1000 + (Hash(uint64_t(m_sample)) % 5000)));
            ++m_sample;
        }
    }

    [[nodiscard]] int64_t EventTime(int64_t index, int64_t count) const
    {
        return (2 * index + 1) * (m_length / (2 * count));
    }

    ProfilerData* m_store; // not owned
    int64_t m_length;
    int64_t m_stacks;
    int64_t m_period;
    uint64_t m_nextId = 1;
    int64_t m_flow = 0;
    int64_t m_marker = 0;
    int64_t m_sample = 0;
};

class NullSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> /*event*/) override {}
    void PostAction(std::unique_ptr<Action> /*action*/) override {}
};

// One measured frame.
struct FrameFigures
{
    int64_t consume = 0;
    int64_t record = 0;
    // The render thread's CPU time over the same part: what the recording costs whatever else runs on the machine.
    int64_t recordCpu = 0;
    int64_t execute = 0;
    uint64_t draws = 0;
    uint64_t instances = 0;
    uint64_t descriptorSets = 0;
};

// What a case reports: the medians of its frames' times, the counts of its last frame, and what the label scan
// found.
struct CaseRow
{
    std::string name;
    int64_t activities = 0;
    Timespan visible;
    size_t blocks = 0;
    uint64_t visibleActivities = 0;
    uint64_t labels = 0;
    int64_t labelScan = 0;
    int frames = 0;
    FrameFigures median;
    Resident resident;
    uint64_t deviceAllocated = 0;
    uint64_t vertexBytes = 0;
};

// The engine, output, font manager, view and pass of one child process, and the session it measures.
class ViewBench
{
public:
    ViewBench()
    {
        (void)MainThread::GetInstance();
        m_shim.Override("vkCmdDraw", reinterpret_cast<PFN_vkVoidFunction>(&CountDraw));
        m_shim.Override("vkCmdDrawIndexed", reinterpret_cast<PFN_vkVoidFunction>(&CountDrawIndexed));
        m_shim.Override("vkAllocateDescriptorSets", reinterpret_cast<PFN_vkVoidFunction>(&CountAllocateDescriptorSets));
        m_shim.SetSubmitHook([](VkQueue) { g_counts.lastSubmit = ProcessTimeBase::NowNanoseconds(); });
        engine_test::TestEngineOptions options;
        options.validation = false;
        options.shim = &m_shim;
        m_engine = framegraph_test::CreateFrameGraphTestEngine(options);
    }

    ~ViewBench()
    {
        if(Graphics() == nullptr)
        {
            return;
        }
        WaitForFrames();
        m_view.reset();
        m_reader = {};
        m_store.reset();
        VulkanServiceLocator<FontManager>::Set(Graphics()->GetDevice(), nullptr);
        m_fonts.reset();
        m_output.reset();
        m_engine.reset();
    }

    ViewBench(const ViewBench&) = delete;
    ViewBench& operator=(const ViewBench&) = delete;

    // The shaders, the output, the fonts and the view; false after a line on stderr when any is missing.
    [[nodiscard]] bool Open()
    {
        GraphicsEngine* graphics = Graphics();
        if(graphics == nullptr)
        {
            std::fprintf(stderr, "no Vulkan device\n");
            return false;
        }
        auto& shaders = static_cast<ShaderManager&>(*graphics->GetShaderManager());
        const File folder{std::string(VANTREL_SHIPPED_SHADER_FOLDER)};
        if(shaders.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>()) == nullptr ||
           shaders.AddShaderBin(std::make_unique<ShaderBinDirectory>(folder, GetShaderProgramsFile(folder))) == nullptr)
        {
            std::fprintf(stderr, "no shaders\n");
            return false;
        }
        GfxOutputCreateInfoOffscreen createInfo(GfxOutputTypeID{1, 1}, *graphics->GetImageManager());
        createInfo.width = kWidth;
        createInfo.height = kHeight;
        m_output = GfxOutputOffscreen::Create(*graphics->GetDevice(), *graphics->GetImageManager(), createInfo);
        m_fonts = std::make_unique<FontManager>(graphics->GetTransferManager(), std::vector<String>{});
        VulkanServiceLocator<FontManager>::Set(graphics->GetDevice(), m_fonts.get());
        m_view = ViewTimeline::Create(*graphics, &m_sink);
        if(!m_output || !m_view)
        {
            std::fprintf(stderr, "no output or no view\n");
            return false;
        }
        m_view->SetSize(int32_t(kWidth), int32_t(kHeight));
        m_pass.SetOutput(GfxOutputID{0, 1});
        return true;
    }

    // Writes the session into the scratch folder, then opens it again as a saved session is opened, so that the
    // writer's mappings are gone; false when either store cannot be made.
    [[nodiscard]] bool Write(int64_t activities, int64_t seconds)
    {
        const File folder(m_folder.GetPath() + "session/");
        std::unique_ptr<ProfilerData> writer = ProfilerData::Create(folder);
        if(writer == nullptr)
        {
            std::fprintf(stderr, "no session store\n");
            return false;
        }
        const int64_t start = ProcessTimeBase::NowNanoseconds();
        m_activities = BenchSessionWriter(*writer, activities, seconds).Write();
        m_length = seconds * kSecond;
        writer.reset();
        m_store = std::make_unique<ProfilerData>(folder);
        if(!m_store->OpenExisting())
        {
            std::fprintf(stderr, "the session cannot be opened again\n");
            return false;
        }
        std::fprintf(stderr, "  wrote %" PRId64 " activities over %" PRId64 " s in %.1f s\n", m_activities, seconds,
                     double(ProcessTimeBase::NowNanoseconds() - start) * 1e-9);
        return true;
    }

    [[nodiscard]] int64_t GetLength() const { return m_length; }

    // The case: the session read for the visible span with every block's instances uploaded, then frames of the
    // view over it.
    [[nodiscard]] std::optional<CaseRow> Measure(const std::string& name, Timespan visible)
    {
        if(!Load(visible))
        {
            return std::nullopt;
        }
        const StateSnapshot snapshot = MakeSnapshot(visible);
        CaseRow row;
        row.name = name;
        row.activities = m_activities;
        row.visible = visible;
        row.blocks = m_reader.GetBlocks().size();
        const LabelScan scan = ScanLabels(visible);
        row.visibleActivities = scan.visible;
        row.labels = scan.labels;
        row.labelScan = scan.nanoseconds;

        std::vector<FrameFigures> frames;
        const int64_t caseStart = ProcessTimeBase::NowNanoseconds();
        for(int frame = 0; frame < kFrames + 2; ++frame)
        {
            const std::optional<FrameFigures> figures = RenderFrame(snapshot);
            if(!figures.has_value())
            {
                std::fprintf(stderr, "frame %d of %s not rendered\n", frame, name.c_str());
                return std::nullopt;
            }
            if(frame >= 2)
            {
                frames.push_back(*figures);
            }
            if(int(frames.size()) >= kMinimumFrames && ProcessTimeBase::NowNanoseconds() - caseStart > kCaseBudget)
            {
                break;
            }
        }
        row.frames = int(frames.size());
        row.median = Median(frames);
        row.resident = ReadResident();
        row.deviceAllocated = Graphics()->GetDevice()->GetAllocator().GetStatistics().total.allocatedBytes;
        row.vertexBytes = Graphics()->GetBufferManager()->GetStatistics().vertex.hotBytes;
        return row;
    }

    // The visible span ending at the session's middle whose label scan finds the nearest count to about 2,000
    // labels, among spans shrinking by 5 % from the whole session.
    [[nodiscard]] Timespan FindLabelZoom()
    {
        const int64_t end = m_length / 2 + m_length / 20;
        Timespan best{0, m_length};
        uint64_t bestDistance = std::numeric_limits<uint64_t>::max();
        const Timespan whole{0, m_length};
        if(!Load(whole))
        {
            return best;
        }
        std::fprintf(stderr, "  a label takes at least %.1f px\n", double(ScanLabels(whole).minimumPixels));
        for(double span = double(m_length); span > 1000.0; span *= 0.95)
        {
            const Timespan visible{end - int64_t(span), end};
            const uint64_t labels = ScanLabels(visible).labels;
            const uint64_t distance = labels > uint64_t(kLabelTarget) ? labels - kLabelTarget : kLabelTarget - labels;
            if(distance < bestDistance)
            {
                best = visible;
                bestDistance = distance;
            }
            if(labels > 2 * uint64_t(kLabelTarget))
            {
                break;
            }
        }
        return best;
    }

private:
    struct LabelScan
    {
        uint64_t visible = 0;
        uint64_t labels = 0;
        int64_t nanoseconds = 0;
        float minimumPixels = 0.0f;
    };

    [[nodiscard]] GraphicsEngine* Graphics() const { return m_engine ? m_engine->Get() : nullptr; }

    void WaitForFrames()
    {
        for(size_t context = 0; context < GraphicsEngine::kFrameContextCount; ++context)
        {
            Graphics()->GetFrameContext(context).GetFrameGraph()->WaitForCompletion();
        }
    }

    [[nodiscard]] DataRequest MakeRequest(Timespan visible) const
    {
        DataRequest request;
        request.span = visible;
        request.counterIds = {kCounterId};
        for(uint16_t channel = 0; channel < kChannels; ++channel)
        {
            request.channelIds.push_back(channel);
        }
        request.markersWanted = true;
        return request;
    }

    // The reader of the span, asked for again (with a frame between, which retires the finished uploads) until
    // every block's instances are on the device, as the data servers ask.
    [[nodiscard]] bool Load(Timespan visible)
    {
        const DataRequest request = MakeRequest(visible);
        const StateSnapshot snapshot = MakeSnapshot(visible);
        for(int call = 0; call < 10000; ++call)
        {
            m_reader = m_store->UpdateReader(request, Graphics()->GetTransferManager());
            if(!m_reader.IsIncomplete())
            {
                return true;
            }
            if(!RenderFrame(snapshot).has_value())
            {
                break;
            }
        }
        std::fprintf(stderr, "the session could not be uploaded\n");
        return false;
    }

    [[nodiscard]] StateSnapshot MakeSnapshot(Timespan visible) const
    {
        StateSnapshot snapshot;
        snapshot.timeline->paused = true;
        snapshot.timeline->endTime = visible.end;
        snapshot.timeline->span = visible.end - visible.begin;
        snapshot.session->timelineWidth = int32_t(kWidth);
        snapshot.session->timelineHeight = int32_t(kHeight);
        auto metrics = std::make_shared<MetricsState>();
        for(uint16_t channel = 0; channel < kChannels; ++channel)
        {
            metrics->rows.push_back(Metric::ForChannel(channel + 1, channel, kActivityRowHeight));
        }
        metrics->rows.push_back(Metric::ForCounters(kChannels + 1, kCounterId, kCounterRowHeight));
        snapshot.session->metrics = metrics;
        snapshot.reader = m_reader;
        snapshot.visibleSpan = visible;
        snapshot.pixelScale = 1.0f;
        snapshot.renderReady = true;
        return snapshot;
    }

    // The rule the labels are drawn by, over every record of every block of every row, with the font the rows
    // use: the records that overlap the visible span, those that get a label, and how long the scan took.
    [[nodiscard]] LabelScan ScanLabels(Timespan visible)
    {
        const ThemeSource::Font theme = StateTheme::GetActivityFont();
        FontHandle handle = m_fonts->GetSystemFont(theme.faceName, "Regular", int32_t(theme.size));
        if(!handle.IsUsable())
        {
            handle = m_fonts->GetFont(EmbeddedFonts::GetSans(), 0, int32_t(theme.size));
        }
        const FontManager::FontEntry* font = m_fonts->FindFont(handle);
        const std::optional<int64_t> minimum =
            font != nullptr && font->provider
                ? ActivityLabelFit::MinimumLabelledDuration(float(font->provider->GetMetrics().maxAdvance),
                                                            StateTheme::GetActivityLabelMargin(), float(kWidth),
                                                            visible.end - visible.begin)
                : std::nullopt;
        LabelScan scan;
        if(!minimum.has_value())
        {
            return scan;
        }
        scan.minimumPixels = float(*minimum) / float(visible.end - visible.begin) * float(kWidth);
        const auto forEachRecord = [](uint16_t channel, const DataBlock& block, const auto& function)
        {
            const ChannelVertices records = block.GetChannelVertices(channel);
            for(const RecurringActivityRecord& record : records.recurring)
            {
                function(record.start, record.duration);
            }
            for(const NamedActivityRecord& record : records.named)
            {
                function(record.start, record.duration);
            }
        };
        for(uint16_t channel = 0; channel < kChannels; ++channel)
        {
            for(const DataBlock& block : m_reader.GetBlocks())
            {
                forEachRecord(channel, block,
                              [&](int64_t begin, int64_t duration) {
                                  scan.visible +=
                                      begin <= visible.end && SaturatingAdd(begin, duration) >= visible.begin ? 1 : 0;
                              });
            }
        }
        // The scan as the rows make it, the median of five.
        std::vector<int64_t> times;
        for(int run = 0; run < 5; ++run)
        {
            scan.labels = 0;
            const int64_t start = ProcessTimeBase::NowNanoseconds();
            for(uint16_t channel = 0; channel < kChannels; ++channel)
            {
                for(const DataBlock& block : m_reader.GetBlocks())
                {
                    if(SaturatingSubtract(block.GetSpan().end, block.GetSpan().begin) < *minimum)
                    {
                        continue; // too short to hold a labelled record
                    }
                    forEachRecord(channel, block,
                                  [&](int64_t begin, int64_t duration) {
                                      scan.labels +=
                                          ActivityLabelFit::IsLabelled(begin, duration, visible, *minimum) ? 1 : 0;
                                  });
                }
            }
            times.push_back(ProcessTimeBase::NowNanoseconds() - start);
        }
        std::sort(times.begin(), times.end());
        scan.nanoseconds = times[times.size() / 2];
        return scan;
    }

    // One frame: ConsumeState, then the frame recorded and submitted, then waited for.
    [[nodiscard]] std::optional<FrameFigures> RenderFrame(const StateSnapshot& snapshot)
    {
        FrameFigures figures;
        int64_t now = ProcessTimeBase::NowNanoseconds();
        m_view->ConsumeState(snapshot);
        figures.consume = ProcessTimeBase::NowNanoseconds() - now;

        g_counts.Reset();
        WidgetViewPassStrategy strategy(m_pass, *m_view);
        const GfxOutputID id{0, 1};
        const int64_t start = ProcessTimeBase::NowNanoseconds();
        const int64_t cpuStart = ThreadCpuNanoseconds();
        const GfxOutputImage image = m_output->Acquire();
        const bool rendered = Graphics()->RenderFrame(strategy, std::span(&image, 1), std::span(&id, 1));
        m_output->Present(rendered);
        figures.recordCpu = ThreadCpuNanoseconds() - cpuStart;
        const int64_t returned = ProcessTimeBase::NowNanoseconds();
        WaitForFrames();
        const int64_t finished = ProcessTimeBase::NowNanoseconds();
        if(!rendered || !strategy.added)
        {
            return std::nullopt;
        }
        const int64_t submitted = g_counts.lastSubmit != 0 ? g_counts.lastSubmit.load() : returned;
        figures.record = submitted - start;
        figures.execute = finished - submitted;
        figures.draws = g_counts.draws;
        figures.instances = g_counts.instances;
        figures.descriptorSets = g_counts.descriptorSets;
        return figures;
    }

    [[nodiscard]] static FrameFigures Median(std::vector<FrameFigures> frames)
    {
        FrameFigures median = frames.back();
        const auto middle = [&frames](int64_t FrameFigures::*field)
        {
            std::vector<int64_t> values;
            for(const FrameFigures& frame : frames)
            {
                values.push_back(frame.*field);
            }
            std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
            return values[values.size() / 2];
        };
        median.consume = middle(&FrameFigures::consume);
        median.record = middle(&FrameFigures::record);
        median.recordCpu = middle(&FrameFigures::recordCpu);
        median.execute = middle(&FrameFigures::execute);
        return median;
    }

    vulkan_test::VulkanShim m_shim;
    std::unique_ptr<engine_test::TestEngine> m_engine;
    std::unique_ptr<GfxOutputOffscreen> m_output;
    std::unique_ptr<FontManager> m_fonts;
    NullSink m_sink;
    WidgetViewPass m_pass;
    std::unique_ptr<ViewTimeline> m_view;
    bench::ScratchFolder m_folder{"vantrel-views-bench"};
    std::unique_ptr<ProfilerData> m_store;
    ProfilerDataReader m_reader;
    int64_t m_activities = 0;
    int64_t m_length = 0;
};

void PrintRow(const CaseRow& row)
{
    const double total = double(row.median.record + row.median.execute) * 1e-6;
    std::printf(
        "| %-14s | %9" PRId64 " | %10.3f | %5zu | %9" PRIu64 " | %6" PRIu64 " | %6" PRIu64 " | %6" PRIu64 " | %9" PRIu64
        " | %6.3f | %7.3f | %8.2f | %8.2f | %8.2f | %8.2f | %3d | %7.1f | %7.1f | %7.1f | %7.1f |\n",
        row.name.c_str(), row.activities, double(row.visible.end - row.visible.begin) * 1e-9, row.blocks,
        row.visibleActivities, row.labels, row.median.draws, row.median.descriptorSets, row.median.instances,
        double(row.median.consume) * 1e-3 * 1e-3, double(row.labelScan) * 1e-6, double(row.median.record) * 1e-6,
        double(row.median.recordCpu) * 1e-6, double(row.median.execute) * 1e-6, total, row.frames,
        double(row.resident.anonymous) / 1048576.0, double(row.resident.file) / 1048576.0,
        double(row.deviceAllocated) / 1048576.0, double(row.vertexBytes) / 1048576.0);
    std::fflush(stdout);
}

// The cases of one session, in this process.
int RunSession(int64_t activities, int64_t seconds, bool zooms)
{
    ViewBench bench;
    if(!bench.Open() || !bench.Write(activities, seconds))
    {
        return 1;
    }
    const int64_t length = bench.GetLength();
    const std::string size = activities >= 1'000'000 ? std::to_string(activities / 1'000'000) + "e6"
                                                     : std::to_string(activities / 100'000) + "e5";
    std::vector<std::pair<std::string, Timespan>> cases;
    if(!zooms)
    {
        cases.emplace_back((seconds >= 3600 ? "hour " : "all ") + size, Timespan{0, length});
    }
    else
    {
        cases.emplace_back("all " + size, Timespan{0, length});
        cases.emplace_back("1% " + size, Timespan{length / 2, length / 2 + length / 100});
        cases.emplace_back("labels " + size, bench.FindLabelZoom());
    }
    for(const auto& [name, visible] : cases)
    {
        const std::optional<CaseRow> row = bench.Measure(name, visible);
        if(!row.has_value())
        {
            return 1;
        }
        PrintRow(*row);
    }
    return 0;
}

// Runs a session in a child process; false when it failed.
bool RunChild(int64_t activities, int64_t seconds, bool zooms)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if(child == 0)
    {
        std::_Exit(RunSession(activities, seconds, zooms));
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace
} // namespace orle

int main(int argc, char** argv)
{
    // The software GPU, whatever the machine has.
    setenv("VK_ICD_FILENAMES", VANTREL_BENCH_VULKAN_ICD, 1);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    std::printf("%ux%u output, %u activity rows of %u lanes, a counters row, %" PRId64 " flows, %" PRId64
                " markers; load before: %s\n",
                orle::kWidth, orle::kHeight, unsigned(orle::kChannels), unsigned(orle::kLanes), orle::kFlows,
                orle::kMarkers, orle::ReadLoad().c_str());
    std::printf("| case           | activities | visible s | blocks | visible | labels | draws | dsets | instances | "
                "consume ms | scan ms | record ms | rec cpu ms | exec ms | frame ms | n | anon MiB | file MiB | dev "
                "MiB | vertex MiB |\n");
    struct Session
    {
        int64_t activities;
        int64_t seconds;
        bool zooms;
    };
    std::vector<Session> sessions{{100'000, 10, true}, {100'000, 3600, false}};
    if(!quick)
    {
        sessions.push_back({1'000'000, 10, true});
        sessions.push_back({1'000'000, 3600, false});
        sessions.push_back({5'000'000, 10, false});
    }
    bool passed = true;
    for(const Session& session : sessions)
    {
        passed = orle::RunChild(session.activities, session.seconds, session.zooms) && passed;
    }
    std::printf("load after: %s\n", orle::ReadLoad().c_str());
    return passed ? 0 : 1;
}
