/*
 * Tests GfxOutputManager against fake outputs that write each call into a shared journal. It
 * covers type registration and enumeration, id slots with generations, acquiring and presenting
 * per frame, deletion deferred through the async manager, and growth of the revision. The fixture
 * builds the manager on the headless device with an AsyncManager of its own; the test thread is
 * the GUI thread and pumps pending calls itself. Each fake output is built through FakeCreateInfo,
 * which points it at the fixture's Journal and at a FakeOutputControl kept in a map under the
 * output's name. A test can therefore change an output's image, revision or destructor hook while
 * the manager owns it, and then check the order of calls with Take.
 */
#include "Support/HeadlessVulkanContext.h"

#include "Core/AsyncManager.h"
#include "Core/MainThread.h"
#include "Engine/Outputs/GfxOutputManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

// What the fake outputs did, in order, as lines such as "A acquire", "A present rendered", "A destroyed".
class Journal
{
public:
    // Takes the mutex so that lines added from any thread cannot race with each other or with Take
    // on the vector.
    void Add(std::string line)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.push_back(std::move(line));
    }

    // The lines so far, leaving the journal empty.
    [[nodiscard]] std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // std::exchange moves the vector out and leaves an empty one behind, so the next Take
        // returns only lines added after this call.
        return std::exchange(m_lines, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The test's handle on a fake output that the manager owns.
struct FakeOutputControl
{
    // Copied into the valid flag of every image Acquire returns; a test sets it to false to make
    // the manager leave the output out of a frame.
    bool yieldsImage = true;
    // What the output reports as its revision.
    uint64_t revision = 0;
    // Runs first thing in the output's destructor.
    std::function<void()> onDestroy;
};

// Journals every call; its image carries the output's tag as its final layout, so that a test can tell the images
// of an acquisition apart.
class FakeOutput final : public GfxOutput
{
public:
    // The journal and control are borrowed. The fixture's journal and its map entries outlive the
    // manager, and std::map keeps the control's address stable while other names are added.
    FakeOutput(std::string name, uint64_t tag, Journal& journal, FakeOutputControl& control)
        : m_name(std::move(name))
        , m_tag(tag)
        , m_journal(&journal)
        , m_control(&control)
    {
    }

    // The hook runs before the "destroyed" line is written, so a test can reach the manager while
    // this output is being deleted and still see the line afterwards.
    ~FakeOutput() override
    {
        if(m_control->onDestroy)
        {
            m_control->onDestroy();
        }
        m_journal->Add(m_name + " destroyed");
    }

    GfxOutputImage Acquire() override
    {
        m_journal->Add(m_name + " acquire");
        GfxOutputImage image;
        // finalLayout carries the tag rather than a real layout; for example, an output created
        // with tag 2 yields an image whose finalLayout is 2u.
        image.finalLayout = m_tag;
        image.valid = m_control->yieldsImage;
        return image;
    }

    void Present(bool frameRendered) override
    {
        m_journal->Add(m_name + (frameRendered ? " present rendered" : " present not rendered"));
    }

    // The width is the tag cut to 16 bits, so WidthVisitor can tell which output it reached:
    // CreateOutput("B", 20) reports a width of 20.
    uint16_t GetWidth() const override { return uint16_t(m_tag); }
    uint16_t GetHeight() const override { return 1; }
    // Read from the control on every call, so a change a test makes to control.revision is seen at
    // once without going through the manager.
    uint64_t GetRevision() const override { return m_control->revision; }

    void Retire() override { m_journal->Add(m_name + " retired"); }

private:
    std::string m_name;
    uint64_t m_tag;
    Journal* m_journal;           // not owned
    FakeOutputControl* m_control; // not owned
};

// Carries one fake output's name, tag and borrowed journal and control, and remembers which device
// the manager handed to Create.
class FakeCreateInfo final : public GfxOutputCreateInfo
{
public:
    FakeCreateInfo(GfxOutputTypeID typeId, std::string name)
        : GfxOutputCreateInfo(typeId)
        , m_name(std::move(name))
    {
    }

    // Set by the test before Create; without a journal Create fails, as a window that cannot be opened does.
    uint64_t m_tag = 0;
    Journal* m_journal = nullptr;           // not owned
    FakeOutputControl* m_control = nullptr; // not owned
    VulkanDevice* m_deviceSeen = nullptr;   // not owned

    [[nodiscard]] const std::string& GetName() const { return m_name; }

    // The device is recorded before the journal check, so even a failing create shows which device
    // the manager passed in.
    std::unique_ptr<GfxOutput> Create(VulkanDevice& device) override
    {
        m_deviceSeen = &device;
        if(m_journal == nullptr)
        {
            return nullptr;
        }
        return std::make_unique<FakeOutput>(m_name, m_tag, *m_journal, *m_control);
    }

private:
    std::string m_name;
};

// Offers `count` outputs named after the kind: "<kind>0", "<kind>1", ...
class FakeOutputType final : public GfxOutputType
{
public:
    FakeOutputType(std::string kind, int count)
        : m_kind(std::move(kind))
        , m_count(count)
    {
    }

    // Each create info is stamped with the id the manager passes in, which tests compare with the
    // one RegisterOutputType returned. Their journal stays null, so creating an output from one of
    // them yields nothing.
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> EnumerateCreateInfos(GfxOutputTypeID ownId) override
    {
        std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos;
        for(int i = 0; i < m_count; ++i)
        {
            createInfos.push_back(std::make_unique<FakeCreateInfo>(ownId, m_kind + std::to_string(i)));
        }
        return createInfos;
    }

private:
    std::string m_kind;
    int m_count;
};

// Records the width of every output it is applied to.
class WidthVisitor final : public GfxOutputManagerVisitor
{
public:
    void Apply(GfxOutput& output) override { m_widths.push_back(output.GetWidth()); }

    std::vector<uint16_t> m_widths;
};

// The manager on the software GPU (its waits for an idle device need a real one), with an async manager of its
// own that the test pumps in place of the GUI timer. The test thread is the GUI thread.
class GfxOutputManagerTest : public HeadlessVulkanTest
{
protected:
    static void SetUpTestSuite()
    {
        // The first caller becomes the main thread, so this comes before anything else can start a thread.
        (void)MainThread::GetInstance();
        HeadlessVulkanTest::SetUpTestSuite();
    }

    void SetUp() override
    {
        HeadlessVulkanTest::SetUp();
        // Deferred deletions land in the fixture's async manager and only run when a test calls
        // ProcessPendingCalls.
        m_manager = std::make_unique<GfxOutputManager>(Device(), m_asyncManager);
    }

    // Deletes the manager, and with it every output still registered, while the journal and
    // controls those outputs point into still exist.
    void TearDown() override { m_manager.reset(); }

    // Creates an output whose width is its tag.
    GfxOutputID CreateOutput(const std::string& name, uint64_t tag = 0)
    {
        // The type id is left default-constructed because this create info goes straight to
        // CreateOutput and is not enumerated from a registered type.
        FakeCreateInfo createInfo({}, name);
        createInfo.m_tag = tag;
        createInfo.m_journal = &m_journal;
        // operator[] default-constructs a control the first time a name is used, so each name has
        // exactly one control that the test reaches through m_controls[name].
        createInfo.m_control = &m_controls[name];
        return m_manager->CreateOutput(createInfo);
    }

    [[nodiscard]] bool HasPendingDeletion() const
    {
        // Both conditions must hold: the manager is still an observer of the async manager and it
        // has calls queued. The deferred-deletion tests expect this to be false again after a
        // pump.
        return m_asyncManager.HasObserver(m_manager.get()) && m_manager->GetPendingCallCount() > 0;
    }

    Journal m_journal;
    std::map<std::string, FakeOutputControl> m_controls;
    AsyncManager m_asyncManager;
    std::unique_ptr<GfxOutputManager> m_manager;
};

using GfxOutputManagerDeathTest = GfxOutputManagerTest;

// The static_cast assumes every create info is a FakeCreateInfo. That holds here because only
// FakeOutputType is registered in the tests that call this.
std::vector<std::string> ConcatenatedNames(const std::vector<std::unique_ptr<GfxOutputCreateInfo>>& createInfos)
{
    std::vector<std::string> names;
    for(const std::unique_ptr<GfxOutputCreateInfo>& createInfo : createInfos)
    {
        names.push_back(static_cast<const FakeCreateInfo&>(*createInfo).GetName());
    }
    return names;
}

TEST_F(GfxOutputManagerTest, WithoutARegisteredTypeThereIsNothingToCreate)
{
    // With nothing registered, enumerating every type and enumerating by {0, 1}, the id the first
    // registration would receive, both return nothing.
    EXPECT_TRUE(m_manager->EnumerateOutputs().empty());
    EXPECT_TRUE(m_manager->EnumerateOutputs(GfxOutputTypeID{0, 1}).empty());
}

TEST_F(GfxOutputManagerTest, EnumeratingListsTheCreateInfosOfEveryTypeInRegistrationOrderOrOfTheOneAskedFor)
{
    // Ids are {index, generation}: the first registration gets index 0, the second index 1, and
    // both get generation 1.
    const GfxOutputTypeID displays = m_manager->RegisterOutputType(std::make_unique<FakeOutputType>("display", 2));
    const GfxOutputTypeID offscreen = m_manager->RegisterOutputType(std::make_unique<FakeOutputType>("offscreen", 1));
    EXPECT_EQ(displays, (GfxOutputTypeID{0, 1}));
    EXPECT_EQ(offscreen, (GfxOutputTypeID{1, 1}));

    struct Case
    {
        const char* name;
        std::optional<GfxOutputTypeID> type;
        std::vector<std::string> createInfos;
        std::vector<GfxOutputTypeID> typeIds;
    };
    // Without a type, every type is listed in registration order. An id whose index is unknown,
    // whose generation was never handed out, or that is default-constructed matches no type and
    // gives an empty list.
    const Case cases[] = {
        {"every type", std::nullopt, {"display0", "display1", "offscreen0"}, {displays, displays, offscreen}},
        {"the first type", displays, {"display0", "display1"}, {displays, displays}},
        {"the second type", offscreen, {"offscreen0"}, {offscreen}},
        {"an unknown index", GfxOutputTypeID{2, 1}, {}, {}},
        {"a generation never handed out", GfxOutputTypeID{0, 2}, {}, {}},
        {"no type", GfxOutputTypeID{}, {}, {}},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos = m_manager->EnumerateOutputs(c.type);
        EXPECT_EQ(ConcatenatedNames(createInfos), c.createInfos);
        std::vector<GfxOutputTypeID> typeIds;
        for(const std::unique_ptr<GfxOutputCreateInfo>& createInfo : createInfos)
        {
            typeIds.push_back(createInfo->GetTypeID());
        }
        EXPECT_EQ(typeIds, c.typeIds);
    }
}

TEST_F(GfxOutputManagerTest, ACreateInfoThatMakesNoOutputGivesNoIdAndRegistersNothing)
{
    FakeCreateInfo failing({}, "A");
    // With no journal, Create returns null and the manager answers with index 0 and generation 0.
    EXPECT_EQ(m_manager->CreateOutput(failing), (GfxOutputID{0, 0}));
    // The manager still passed its own device to the create info before the create failed.
    EXPECT_EQ(failing.m_deviceSeen, &Device());
    EXPECT_EQ(m_manager->GetOutputCount(), 0u);
    EXPECT_TRUE(m_manager->AcquireOutputs().ids.empty());

    // The failure used up no slot.
    EXPECT_EQ(CreateOutput("B"), (GfxOutputID{0, 1}));
    EXPECT_EQ(m_manager->GetOutputCount(), 1u);
}

TEST_F(GfxOutputManagerTest, DestroyingOutsideAFrameDeletesTheOutputBeforeReturning)
{
    const GfxOutputID a = CreateOutput("A");
    const GfxOutputID b = CreateOutput("B");

    // Between frames, deletion happens inside DestroyOutput: the "destroyed" line is already in
    // the journal, the count has dropped and nothing is queued.
    EXPECT_TRUE(m_manager->DestroyOutput(a));
    EXPECT_EQ(m_journal.Take(), (std::vector<std::string>{"A destroyed"}));
    EXPECT_EQ(m_manager->GetOutputCount(), 1u);
    EXPECT_FALSE(HasPendingDeletion());

    const GfxOutputManager::AcquiredOutputs acquired = m_manager->AcquireOutputs();
    EXPECT_EQ(acquired.ids, (std::vector<GfxOutputID>{b}));
    // This acquisition is closed with PresentOutputs, as every AcquireOutputs in these tests is.
    m_manager->PresentOutputs(acquired, true);
}

TEST_F(GfxOutputManagerTest, AReusedSlotHasGenerationTwoAndTheFirstIdNamesNothing)
{
    // The first id takes slot 0 with generation 1. After it is destroyed, slot 0 is reused with
    // generation 2, so {0, 1} no longer names anything.
    const GfxOutputID first = CreateOutput("A", 10);
    ASSERT_EQ(first, (GfxOutputID{0, 1}));
    ASSERT_TRUE(m_manager->DestroyOutput(first));
    const GfxOutputID second = CreateOutput("B", 20);
    EXPECT_EQ(second, (GfxOutputID{0, 2}));

    // The stale id, generation 0, a generation ahead of the live one (3) and an index never used
    // (1) must each leave the visitor unapplied and make DestroyOutput return false without
    // removing B.
    const GfxOutputID rejected[] = {first, GfxOutputID{0, 0}, GfxOutputID{0, 3}, GfxOutputID{1, 1}};
    for(const GfxOutputID& id : rejected)
    {
        SCOPED_TRACE(std::to_string(id.index) + "/" + std::to_string(id.generation));
        WidthVisitor visitor;
        m_manager->VisitOutput(id, visitor);
        EXPECT_TRUE(visitor.m_widths.empty());
        EXPECT_FALSE(m_manager->DestroyOutput(id));
    }
    EXPECT_EQ(m_manager->GetOutputCount(), 1u);

    WidthVisitor visitor;
    m_manager->VisitOutput(second, visitor);
    // A width of 20 is B's tag, which proves the visitor reached the output in slot 0 generation
    // 2.
    EXPECT_EQ(visitor.m_widths, (std::vector<uint16_t>{20}));
}

TEST_F(GfxOutputManagerTest, AnOutputDestroyedDuringAFrameIsPresentedSkippedByTheNextAndDeletedByTheNextPump)
{
    const GfxOutputID a = CreateOutput("A", 1);
    const GfxOutputID b = CreateOutput("B", 2);

    const GfxOutputManager::AcquiredOutputs first = m_manager->AcquireOutputs();
    ASSERT_EQ(first.ids, (std::vector<GfxOutputID>{a, b}));
    // A is in the frame, so destruction is deferred: the first call accepts it and the second
    // returns false because A is already on its way out.
    EXPECT_TRUE(m_manager->DestroyOutput(a));
    EXPECT_FALSE(m_manager->DestroyOutput(a));
    m_manager->PresentOutputs(first, true);
    // Retired once, at the deferral, so that it lets go of what may close before the pump deletes it.
    EXPECT_EQ(m_journal.Take(), (std::vector<std::string>{"A acquire", "B acquire", "A retired", "A present rendered",
                                                          "B present rendered"}));
    // A is retired and presented but not deleted; its deletion now waits in the async manager.
    EXPECT_TRUE(HasPendingDeletion());

    // On its way out, also between frames: asking again changes nothing.
    EXPECT_FALSE(m_manager->DestroyOutput(a));
    // A still counts because it stays registered until the pump deletes it.
    EXPECT_EQ(m_manager->GetOutputCount(), 2u);

    const GfxOutputManager::AcquiredOutputs second = m_manager->AcquireOutputs();
    // The next frame already skips A while it waits for deletion.
    EXPECT_EQ(second.ids, (std::vector<GfxOutputID>{b}));
    EXPECT_FALSE(m_manager->DestroyOutput(a));
    m_manager->PresentOutputs(second, true);
    EXPECT_EQ(m_journal.Take(), (std::vector<std::string>{"B acquire", "B present rendered"}));

    // The deletion runs outside the lock: another thread reaches the manager from inside the output's
    // destructor, which would wait for ever if the pump held the lock exclusively.
    size_t countSeenByTheDestructor = 99;
    std::vector<uint16_t> widthsSeenByTheDestructor;
    // The hook runs at the start of A's destructor and joins a thread that takes the manager's
    // lock for GetOutputCount and VisitOutput. If the pump held that lock exclusively during the
    // deletion, the join would never return.
    m_controls["A"].onDestroy = [&]()
    {
        std::thread other(
            [&]()
            {
                countSeenByTheDestructor = m_manager->GetOutputCount();
                WidthVisitor visitor;
                m_manager->VisitOutput(b, visitor);
                widthsSeenByTheDestructor = visitor.m_widths;
            });
        other.join();
    };
    m_asyncManager.ProcessPendingCalls();
    EXPECT_EQ(m_journal.Take(), (std::vector<std::string>{"A destroyed"}));
    // A count of 1 shows A was already out of the registry when its destructor ran, and width 2 is
    // B's tag, so the other thread reached B.
    EXPECT_EQ(countSeenByTheDestructor, 1u);
    EXPECT_EQ(widthsSeenByTheDestructor, (std::vector<uint16_t>{2}));
    EXPECT_EQ(m_manager->GetOutputCount(), 1u);
    EXPECT_FALSE(HasPendingDeletion());
    EXPECT_FALSE(m_manager->DestroyOutput(a));
}

// The render thread draws again when the revision moved; it must move with every change and never come back to a
// value it had, also when an output that had a revision of its own goes.
TEST_F(GfxOutputManagerTest, TheRevisionGrowsWithEveryChangeOfTheOutputs)
{
    // Each step must raise the revision strictly above the last value seen, and then becomes the
    // new reference.
    uint64_t last = m_manager->GetRevision();
    const auto expectGrown = [&](const char* step)
    {
        const uint64_t now = m_manager->GetRevision();
        EXPECT_GT(now, last) << step;
        last = now;
    };
    const GfxOutputID a = CreateOutput("A");
    expectGrown("A created");
    // The output's own revision moves from 0 to 1 through its control, with no call to the
    // manager, and the manager's revision must still rise.
    m_controls["A"].revision = 1;
    expectGrown("A exposed");
    EXPECT_TRUE(m_manager->DestroyOutput(a));
    expectGrown("A destroyed");

    const GfxOutputID b = CreateOutput("B");
    expectGrown("B created");
    // B's own revision jumps to 3, above anything A had reported, and the manager's revision must
    // still rise past its last value.
    m_controls["B"].revision = 3;
    expectGrown("B resized");
    const GfxOutputManager::AcquiredOutputs acquired = m_manager->AcquireOutputs();
    EXPECT_TRUE(m_manager->DestroyOutput(b));
    expectGrown("B destroyed during a frame");
    m_manager->PresentOutputs(acquired, true);
    m_asyncManager.ProcessPendingCalls();
    // Only no decrease is required here: deleting an output that was already counted as destroyed
    // may leave the revision where it is.
    EXPECT_GE(m_manager->GetRevision(), last) << "B deleted";
}

TEST_F(GfxOutputManagerTest, AnOutputWithoutAnImageIsLeftOutOfTheFrameButStaysRegistered)
{
    const GfxOutputID a = CreateOutput("A", 1);
    const GfxOutputID b = CreateOutput("B", 2);
    // Set after creation and read through the control at the next Acquire.
    m_controls["A"].yieldsImage = false;

    const GfxOutputManager::AcquiredOutputs acquired = m_manager->AcquireOutputs();
    // A was asked for an image but gave an invalid one, so ids, images and registered each hold
    // only B. The image's finalLayout of 2 is B's tag, and its registered entry starts at 1.
    EXPECT_EQ(acquired.ids, (std::vector<GfxOutputID>{b}));
    ASSERT_EQ(acquired.images.size(), 1u);
    EXPECT_EQ(acquired.images[0].finalLayout, 2u);
    EXPECT_EQ(acquired.registered, (std::vector<uint8_t>{1}));
    m_manager->PresentOutputs(acquired, true);
    // A has no present line: an output left out of the frame is not presented at all.
    EXPECT_EQ(m_journal.Take(), (std::vector<std::string>{"A acquire", "B acquire", "B present rendered"}));
    EXPECT_EQ(m_manager->GetOutputCount(), 2u);

    // It is asked again at the next frame.
    m_controls["A"].yieldsImage = true;
    // A is asked again at the next frame; both outputs then come back in creation order, with
    // images tagged 1 and 2.
    const GfxOutputManager::AcquiredOutputs next = m_manager->AcquireOutputs();
    EXPECT_EQ(next.ids, (std::vector<GfxOutputID>{a, b}));
    ASSERT_EQ(next.images.size(), 2u);
    EXPECT_EQ(next.images[0].finalLayout, 1u);
    EXPECT_EQ(next.images[1].finalLayout, 2u);
    m_manager->PresentOutputs(next, true);
}

TEST_F(GfxOutputManagerTest, AnOutputIsPresentedAsRenderedOnlyWhenTheFrameRenderedAndRegisteredIt)
{
    (void)CreateOutput("A");
    (void)CreateOutput("B");
    (void)CreateOutput("C");

    struct Case
    {
        const char* name;
        bool frameRendered;
        std::optional<std::vector<uint8_t>> registered; // none: as AcquireOutputs left it
        std::vector<std::string> presents;
    };
    // An output is presented as rendered only when the frame rendered and its registered entry is
    // nonzero. Entries missing past the end of registered count as registered: the single entry
    // {0} marks only A as not rendered.
    const Case cases[] = {
        {"rendered", true, std::nullopt, {"A present rendered", "B present rendered", "C present rendered"}},
        {"not rendered",
         false,
         std::nullopt,
         {"A present not rendered", "B present not rendered", "C present not rendered"}},
        {"one left out of the graph",
         true,
         std::vector<uint8_t>{1, 0, 1},
         {"A present rendered", "B present not rendered", "C present rendered"}},
        {"left out and not rendered",
         false,
         std::vector<uint8_t>{0, 1, 0},
         {"A present not rendered", "B present not rendered", "C present not rendered"}},
        {"no registration entries",
         true,
         std::vector<uint8_t>{},
         {"A present rendered", "B present rendered", "C present rendered"}},
        {"too few registration entries",
         true,
         std::vector<uint8_t>{0},
         {"A present not rendered", "B present rendered", "C present rendered"}},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GfxOutputManager::AcquiredOutputs acquired = m_manager->AcquireOutputs();
        // Every acquisition starts with one registered entry of 1 per delivered image, whatever
        // the previous case wrote into its own copy.
        EXPECT_EQ(acquired.registered, (std::vector<uint8_t>{1, 1, 1}));
        if(c.registered)
        {
            acquired.registered = *c.registered;
        }
        (void)m_journal.Take();
        m_manager->PresentOutputs(acquired, c.frameRendered);
        EXPECT_EQ(m_journal.Take(), c.presents);
    }
}

TEST_F(GfxOutputManagerTest, AFrameAcquiresNoMoreThanTheFrameStepTakes)
{
    // One output without an image in front, so the limit counts delivered images rather than outputs asked.
    const size_t outputCount = GfxOutputManager::kMaxOutputsPerFrame + 2;
    std::vector<GfxOutputID> ids;
    for(size_t i = 0; i < outputCount; ++i)
    {
        ids.push_back(CreateOutput("O" + std::to_string(i), i));
    }
    m_controls["O1"].yieldsImage = false;

    const GfxOutputManager::AcquiredOutputs acquired = m_manager->AcquireOutputs();
    std::vector<GfxOutputID> expected(ids.begin(), ids.end() - 1);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(acquired.ids, expected);
    EXPECT_EQ(acquired.images.size(), GfxOutputManager::kMaxOutputsPerFrame);
    EXPECT_EQ(acquired.registered.size(), GfxOutputManager::kMaxOutputsPerFrame);
    m_manager->PresentOutputs(acquired, true);

    const std::vector<std::string> lines = m_journal.Take();
    const std::string lastName = "O" + std::to_string(outputCount - 1);
    // The last output was never asked; O1 was asked once but not presented as rendered; exactly
    // the limit's number of outputs were presented as rendered.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lastName + " acquire"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "O1 acquire"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "O1 present rendered"), 0);
    EXPECT_EQ(size_t(std::count_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.ends_with(" present rendered"); })),
              GfxOutputManager::kMaxOutputsPerFrame);
}

TEST_F(GfxOutputManagerTest, DestroyingTheManagerDeletesTheRemainingOutputsAndCancelsItsPendingCall)
{
    const GfxOutputID a = CreateOutput("A");
    (void)CreateOutput("B");
    (void)CreateOutput("C");
    const GfxOutputManager::AcquiredOutputs acquired = m_manager->AcquireOutputs();
    ASSERT_TRUE(m_manager->DestroyOutput(a));
    m_manager->PresentOutputs(acquired, true);
    ASSERT_TRUE(HasPendingDeletion());
    (void)m_journal.Take();

    // The pointer is kept before the reset, so the test can check afterwards that the async
    // manager no longer lists the manager.
    const ObserverAsyncManager* observer = m_manager.get();
    // Resetting the manager deletes A, which was waiting for the pump, along with B and C. Their
    // order is not fixed, so the lines are sorted before comparing.
    m_manager.reset();
    std::vector<std::string> lines = m_journal.Take();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"A destroyed", "B destroyed", "C destroyed"}));
    EXPECT_FALSE(m_asyncManager.HasObserver(observer));
    // Pumping afterwards runs nothing of the destroyed manager, so the journal stays empty.
    m_asyncManager.ProcessPendingCalls();
    EXPECT_TRUE(m_journal.Take().empty());
}

TEST_F(GfxOutputManagerDeathTest, GuiThreadOperationsOnAnotherThreadStopTheProcess)
{
    // The threadsafe style re-runs the test binary in the child process, so the thread started
    // inside EXPECT_DEATH begins in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Created on the test thread, which is the GUI thread, so this call is allowed.
    const GfxOutputID id = CreateOutput("A");
    struct Case
    {
        const char* message;
        std::function<void(GfxOutputManager&)> call;
    };
    const Case cases[] = {
        {"orle::GfxOutputManager::DestroyOutput must run on the GUI thread",
         [id](GfxOutputManager& manager)
         {
             (void)manager.DestroyOutput(id);
         }},
        {"orle::GfxOutputManager::EnumerateOutputs must run on the GUI thread",
         [](GfxOutputManager& manager)
         {
             (void)manager.EnumerateOutputs();
         }},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Each call is made from a new thread, and the process must die with a message naming the
        // method that was called off the GUI thread.
        EXPECT_DEATH(
            {
                std::thread other([&]() { c.call(*m_manager); });
                other.join();
            },
            c.message);
    }
}

} // namespace
} // namespace orle::vulkan_test
