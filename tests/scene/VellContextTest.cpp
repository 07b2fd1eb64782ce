/*
 * Tests the engine context from creation to destruction: the services it registers with the core,
 * the platform objects it takes over, its frame update, and the tags, screen metrics and
 * application listeners it keeps. Fake audio, renderers and an achievement store write to one
 * shared event list when they are deleted or called, and tests compare that list to check order.
 * The fixture makes a core first and a context on top of it, and takes them down in reverse.
 * Worlds and other users reach the context's state through a services record found in the core.
 */
#include "../assets/AssetTestSupport.h"
#include "RecordingRenderer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "scene/AchievementStore.h"
#include "assets/Collective.h"
#include "audio/Audio.h"
#include "core/CString.h"
#include "core/ContainerManager.h"
#include "core/ContainerRequest.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/FileManager.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "core/TaskManager.h"
#include "render/MaterialCache.h"
#include "scene/ComponentManager.h"
#include "scene/EntityContext.h"
#include "scene/EntityWorld.h"
#include "scene/SceneServices.h"
#include "scene/SystemInfo.h"
#include "scene/VellContext.h"
#include "scene/World.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace vell;
using namespace vell::test;

namespace {

// What the fakes below report, in the order it happened.
std::vector<std::string> events;

// Services are registered under the hash of their name, so a lookup by text has to hash it first.
bool hasService(const CoreContext* core, const char* name) { return core->findService(hashName(name)) != nullptr; }

// Which of the context's services are still registered when a fake goes.
std::string registeredServices(const CoreContext* core) {
    std::string text;
    // The names are tried in a fixed order, so the text can be compared literally: "[Renderer]"
    // when only that one is left, "[]" when none is.
    for (const char* name : {"Collective", "SceneServices", "AudioManager", "Renderer"})
        if (hasService(core, name)) text += std::string(text.empty() ? "" : ",") + name;
    return "[" + text + "]";
}

// Silent audio whose destructor records which services were still registered at that moment. It
// borrows the core, which therefore has to outlive it.
class FakeAudio : public Audio {
public:
    explicit FakeAudio(const CoreContext* core) : core_(core) {}
    ~FakeAudio() override { events.push_back("audio deleted " + registeredServices(core_)); }
    bool isLowQuality() const override { return false; }
    void setListener(const Vector3&, const Vector3&, const Vector3&, const Vector3&) override {}
    AudioBuffer* createBuffer(const AudioData&, const void*) override { return nullptr; }
    AudioSourceImpl* createSource() override { return nullptr; }
    void update() override {}

private:
    const CoreContext* core_;
};

// A recording renderer that reports its own deletion and whether its debug programs went first.
class LoggingRenderer : public RecordingRenderer {
public:
    // The name tells two instances apart in the event list, since one may serve as renderer and
    // another as render targets.
    LoggingRenderer(const CoreContext* core, const char* name) : core_(core), name_(name) {}
    ~LoggingRenderer() override {
        int programsDeleted = 0;
        // The base class, and with it the recorded calls, is still alive while this destructor
        // body runs. rfind with position 0 is a starts-with test, so only deletions of shaders
        // whose name begins with "Debug" count.
        for (const std::string& call : calls())
            if (call.rfind("deleteShader Debug", 0) == 0) ++programsDeleted;
        events.push_back(name_ + " deleted " + registeredServices(core_) + " programs deleted " +
                         std::to_string(programsDeleted));
    }

private:
    const CoreContext* core_;
    std::string name_;
};

// An achievement store that keeps one container request in flight from its creation on.
class FakeStore : public AchievementStore {
public:
    // The request carries this as its user pointer, so it has to be delivered or dropped before
    // the store is destroyed. DestroysInDependencyOrder relies on that to show that the container
    // manager stops first.
    explicit FakeStore(ContainerManager& containers) : containers_(containers) {
        ++created;
        lastManager = &containers;
        ContainerRequest* request = containers.allocateRequest();
        request->setCreateDirectory(FilePath("store"), this, &FakeStore::delivered);
        containers.submit(request);
    }
    ~FakeStore() override { events.push_back("store destroyed"); }

    // Has the signature setFactory expects; the new store belongs to whoever asked for it.
    static AchievementStore* make(ContainerManager& containers) { return new FakeStore(containers); }
    static void delivered(void* user, ContainerRequest* request, uint32_t) {
        events.push_back("store request delivered");
        // Nobody else keeps the request pointer, so the callback gives it back to the manager it
        // was allocated from.
        static_cast<FakeStore*>(user)->containers_.releaseRequest(request);
    }

    void update() override { events.push_back("store update"); }
    void reportAchievement(const char*) override {}
    bool isAchievementCompleted(const char*) const override { return false; }
    const AchievementRecord* popConfirmedReport() override { return nullptr; }
    void reportScore(const char*, int64_t) override {}

    // Static because tests reach the store only through the factory; SetUp resets both members so
    // that counts don't carry over between tests.
    static inline int created = 0;
    static inline ContainerManager* lastManager = nullptr;

private:
    ContainerManager& containers_;
};

// Owns the core and the context of each test. The two temporary folders are members, so they still
// exist while TearDown destroys the context and the core.
class VellContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The event list is global, and objects deleted in an earlier TearDown may have added to
        // it.
        events.clear();
        FakeStore::created = 0;
        FakeStore::lastManager = nullptr;
        // The task manager flag is needed by the update test, which submits a task to the core's
        // own manager.
        core = CoreContext::create(CoreContextDesc{}, CoreContextWithTaskManager);
        core->environment()->setBasePath(FilePath(game.path()));
        // Reading and writing use separate folders: tests put assets and configuration in game,
        // while files and directories made by the managers appear in documents.
        core->environment()->setDocumentPath(FilePath(documents.path()));
        context = VellContext::create(core);
    }
    void TearDown() override {
        // Null when the test has already called destroyContext.
        if (context != nullptr) VellContext::destroy(context);
        // The factory outlives the context, and a leftover one would give a store to tests that
        // expect none.
        AchievementStore::setFactory(nullptr);
        CoreContext::destroy(core);
    }
    // Lets a test look at the core and the events after the context is gone; clearing the pointer
    // keeps TearDown from destroying it twice.
    void destroyContext() {
        VellContext::destroy(context);
        context = nullptr;
    }

    TempDir game;
    TempDir documents;
    CoreContext* core = nullptr;
    VellContext* context = nullptr;
};

// Covers the state right after create: the managers exist, two services are registered, and
// whatever depends on a platform or a later create call is still null.
TEST_F(VellContextTest, CreationMakesTheManagersAndRegistersTheSharedServices) {
    EXPECT_EQ(context, core->vellContext());
    EXPECT_EQ(context->getCollective(), core->findService(hashName("Collective")));
    EXPECT_EQ(context->getSceneServices(), findSceneServices(core));
    EXPECT_EQ(2u, core->serviceCount());

    ASSERT_NE(nullptr, context->getComponentManager());
    ASSERT_NE(nullptr, context->getEntityContext());
    EXPECT_EQ(context, context->getEntityContext()->getContext());
    EXPECT_EQ(context->getComponentManager(), context->getEntityContext()->getComponentManager());
    EXPECT_NE(nullptr, context->getLayerConfig());
    EXPECT_NE(nullptr, context->getScriptMetaRegistry());
    EXPECT_NE(nullptr, context->getInput());

    // What worlds and templates read of the context.
    const SceneServices& services = *context->getSceneServices();
    EXPECT_EQ(core, services.core);
    EXPECT_EQ(context, services.engine);
    EXPECT_EQ(context->getCollective(), services.collective);
    EXPECT_EQ(context->getEntityContext(), services.entities);
    // Compares addresses, because the record has to share the context's table; a copy would miss
    // tags added later.
    EXPECT_EQ(&context->getTagTable(), services.tags);
    EXPECT_EQ(context->getInput(), services.input);

    // Nothing of the platform or the later services yet.
    EXPECT_EQ(nullptr, context->getAudio());
    EXPECT_EQ(nullptr, context->getRenderer());
    EXPECT_EQ(nullptr, context->getRenderTargets());
    EXPECT_EQ(nullptr, context->getMaterialCache());
    EXPECT_EQ(nullptr, context->getFileManager());
    EXPECT_EQ(nullptr, context->getContainerManager());
    EXPECT_EQ(nullptr, context->getAchievementStore());
    EXPECT_EQ(nullptr, context->getDebug3DProgram());

    // Destroyed here rather than in TearDown so that the core can still be asked what remains
    // registered.
    destroyContext();
    EXPECT_EQ(0u, core->serviceCount());
    EXPECT_EQ(nullptr, core->vellContext()) << "the core must not point at the freed context";
}

// Pins the values seen before setPlatform or setScreenMetrics is called. With 0 pixels per inch no
// physical size can be worked out, so it is zero as well.
TEST_F(VellContextTest, StartsWithTheDefaults) {
    const SystemInfo& info = context->getSystemInfo();
    EXPECT_EQ(1.0f, info.pixelDensity);
    EXPECT_EQ(0.0f, info.pixelsPerInch);
    EXPECT_EQ(1, info.scaleMode);
    EXPECT_EQ((Vector2{0.0f, 0.0f}), info.physicalSize);
    EXPECT_STREQ("mac", getMachineName(info.machine));
    EXPECT_STREQ("osx", getPlatformName(info.platform));
    EXPECT_STREQ("", info.extraParams);
    EXPECT_EQ((Vector2{0.0f, 0.0f}), context->getScreenPointSize());
    EXPECT_STREQ("Music", context->getMusicPath().c_str());
    EXPECT_FALSE(context->isExitRequested());
    EXPECT_TRUE(context->isTouchEmulationEnabled());
    EXPECT_FALSE(context->hasFatalError());
    EXPECT_EQ(0u, context->getRunFlags());
    EXPECT_EQ(nullptr, context->getGameConfig());
    EXPECT_EQ(nullptr, context->getEngineConfig());
    EXPECT_EQ(0u, context->getApplicationEventListenerCount());
}

// An empty setup is a valid platform: the optional services stay unregistered, and the calls that
// would use them do nothing or return null.
TEST_F(VellContextTest, RunsWithoutSoundRenderingOrAchievements) {
    PlatformSetup setup;
    ASSERT_TRUE(context->setPlatform(setup));
    EXPECT_FALSE(hasService(core, "AudioManager"));
    EXPECT_FALSE(hasService(core, "Renderer"));
    EXPECT_EQ(nullptr, context->getMaterialCache());
    // Without a renderer there is nothing to compile the programs with, so the call leaves both
    // null.
    context->createDebugPrograms();
    EXPECT_EQ(nullptr, context->getDebug3DProgram());
    EXPECT_EQ(nullptr, context->getDebug2DProgram());

    ASSERT_NE(nullptr, context->createFileManager());
    ASSERT_NE(nullptr, context->createContainerManager());
    EXPECT_EQ(context->getFileManager(), context->createFileManager()) << "made once";
    // The container manager exists by now, so the missing factory is the one reason for null here.
    EXPECT_EQ(nullptr, context->createAchievementStore()) << "no store implementation is registered";
    context->finishRegistration();
    EXPECT_TRUE(context->getComponentManager()->isRegistrationFinished());
    // Several frames, so that update is run repeatedly with no audio, renderer or store present.
    for (int frame = 0; frame < 3; ++frame) context->update();
}

// A plain TEST, because the fixture always creates its core with a task manager. Flags of 0 leave
// it out, and update has to cope with that.
TEST(VellContextBareCoreTest, UpdatesWithoutACoreTaskManager) {
    CoreContext* core = CoreContext::create(CoreContextDesc{}, 0);
    VellContext* context = VellContext::create(core);
    context->setPlatform(PlatformSetup{});
    for (int frame = 0; frame < 3; ++frame) context->update();
    VellContext::destroy(context);
    EXPECT_EQ(0u, core->serviceCount());
    CoreContext::destroy(core);
}

// The three objects are allocated with new and never deleted here: a successful setPlatform hands
// them to the context, which deletes them when TearDown destroys it.
TEST_F(VellContextTest, InstallsThePlatformObjectsAsServices) {
    auto* audio = new FakeAudio(core);
    auto* renderer = new LoggingRenderer(core, "renderer");
    auto* targets = new LoggingRenderer(core, "targets");
    PlatformSetup setup;
    setup.runFlags = RunFlagNoScriptInit;
    setup.audio = audio;
    setup.renderer = renderer;
    setup.renderTargets = targets;
    setup.pixelDensity = 2.0f;
    setup.pixelsPerInch = 220.0f;
    setup.scaleMode = 0;
    copyBounded(setup.detailLevel, "high", sizeof(setup.detailLevel));
    ASSERT_TRUE(context->setPlatform(setup));

    EXPECT_EQ(audio, core->findService(hashName("AudioManager")));
    EXPECT_EQ(renderer, core->findService(hashName("Renderer")));
    EXPECT_EQ(audio, context->getAudio());
    EXPECT_EQ(targets, context->getRenderTargets());
    ASSERT_NE(nullptr, context->getMaterialCache());
    // The material cache is made during setPlatform and works on the main renderer, not on the
    // render targets object.
    EXPECT_EQ(renderer, context->getMaterialCache()->getRenderer());
    EXPECT_EQ(static_cast<uint32_t>(RunFlagNoScriptInit), context->getRunFlags());
    EXPECT_EQ(static_cast<uint32_t>(RunFlagNoScriptInit), context->getSceneServices()->runFlags);
    const SystemInfo& info = context->getSystemInfo();
    EXPECT_EQ(2.0f, info.pixelDensity);
    EXPECT_EQ(220.0f, info.pixelsPerInch);
    // With scale mode 0 and a density of 2 the factor is 0.5.
    EXPECT_EQ(0.5f, getScaleFactor(info));
    EXPECT_STREQ("high", info.detailLevel);
    EXPECT_EQ(0, context->getSceneServices()->scaleMode);
    EXPECT_EQ(2.0f, context->getSceneServices()->pixelDensity);

    // A second installation would orphan the first objects and register the services twice.
    LogCapture logs;
    // Lives on the stack, so the context must not take it over: deleting it later would be
    // invalid. The refusal leaves ownership with the caller and the first audio in place.
    FakeAudio other(core);
    PlatformSetup again;
    again.audio = &other;
    EXPECT_FALSE(context->setPlatform(again));
    EXPECT_TRUE(logs.contains("VellContext", "The platform is installed already"));
    EXPECT_EQ(audio, context->getAudio());
    EXPECT_EQ(audio, core->findService(hashName("AudioManager")));
}

// The source array is filled to its last byte, so the context can't look for an end in it. It has
// to bound the copy and terminate its own text after fifteen characters.
TEST_F(VellContextTest, DetailLevelIsCutToFifteenCharacters) {
    PlatformSetup setup;
    std::memset(setup.detailLevel, 'x', sizeof(setup.detailLevel));  // no terminator at all
    context->setPlatform(setup);
    EXPECT_EQ(std::string(15, 'x'), context->getSystemInfo().detailLevel);
}

TEST_F(VellContextTest, DebugProgramsAreMadeOnceEach) {
    // The raw pointer stays usable after setPlatform because the context keeps the renderer alive
    // until TearDown.
    auto* renderer = new RecordingRenderer();
    PlatformSetup setup;
    setup.renderer = renderer;
    context->setPlatform(setup);
    context->createDebugPrograms();
    // The second call finds both programs present, so the recorded list holds one creation each.
    context->createDebugPrograms();
    EXPECT_EQ((std::vector<std::string>{"createShaderProgram Debug3D Color", "createShaderProgram Debug2D Color"}),
              renderer->calls());
    EXPECT_NE(nullptr, context->getDebug3DProgram());
    EXPECT_NE(nullptr, context->getDebug2DProgram());
}

// Two accessors differ here: getDebug3DProgram only reports what exists, while debug3DProgram
// creates the program when it is missing. Asking for the 3D one leaves the 2D one unmade.
TEST_F(VellContextTest, ADebugProgramIsMadeAtItsFirstUseOnly) {
    auto* renderer = new RecordingRenderer();
    PlatformSetup setup;
    setup.renderer = renderer;
    context->setPlatform(setup);
    EXPECT_EQ(nullptr, context->getDebug3DProgram());
    RendererShader* program = context->debug3DProgram();
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(program, context->debug3DProgram());
    EXPECT_EQ(program, context->getDebug3DProgram());
    EXPECT_EQ(nullptr, context->getDebug2DProgram());
    EXPECT_EQ(std::vector<std::string>{"createShaderProgram Debug3D Color"}, renderer->calls());
}

// Installs everything the context can own and reads the teardown order from the event list. No
// update runs in between, so the store's request is still undelivered when destruction starts.
TEST_F(VellContextTest, DestroysInDependencyOrder) {
    AchievementStore::setFactory(&FakeStore::make);
    PlatformSetup setup;
    setup.audio = new FakeAudio(core);
    setup.renderer = new LoggingRenderer(core, "renderer");
    setup.renderTargets = new LoggingRenderer(core, "targets");
    context->setPlatform(setup);
    context->createFileManager();
    ContainerManager* containers = context->createContainerManager();
    ASSERT_NE(nullptr, context->createAchievementStore());
    // The store has to use the context's own container manager, since stopping that manager is
    // what delivers the pending request.
    EXPECT_EQ(containers, FakeStore::lastManager);
    context->createDebugPrograms();

    destroyContext();
    // Audio is deleted with only the renderer still registered, so its own service entry went
    // before the object. The renderer is unregistered before it is deleted too, and both debug
    // programs were deleted through it first. The targets object has its own call list, hence 0
    // programs.
    EXPECT_EQ((std::vector<std::string>{
                  "store request delivered",  // the container manager stopped before the store went
                  "store destroyed",
                  "audio deleted [Renderer]",
                  "renderer deleted [] programs deleted 2",
                  "targets deleted [] programs deleted 0",
              }),
              events);
}

// A setup may name one object in both roles. Deleting it per role would free it twice, so a single
// deletion event is expected; no debug programs were made, which gives the 0.
TEST_F(VellContextTest, OneObjectAsRendererAndRenderTargetsIsDeletedOnce) {
    auto* both = new LoggingRenderer(core, "renderer");
    PlatformSetup setup;
    setup.renderer = both;
    setup.renderTargets = both;
    context->setPlatform(setup);
    destroyContext();
    EXPECT_EQ((std::vector<std::string>{"renderer deleted [] programs deleted 0"}), events);
}

// The results a frame's update delivers, with the frame they arrived in.
struct Delivery {
    // The frame number lets the test compare order only among results that arrived in the same
    // update.
    int frame;
    std::string what;
};

// Collects the results of four kinds of background work in one list. Its address is handed to each
// of them, so it has to stay alive until the last result has arrived.
struct UpdateProbe : AssetDelegate {
    std::vector<Delivery> deliveries;
    int frame = 0;
    // Set by the task body on a worker thread while the test thread polls it, hence atomic. The
    // list above is filled by completion callbacks, which update runs on the test's own thread.
    std::atomic<bool> coreTaskRan{false};
    void add(const char* what) { deliveries.push_back({frame, what}); }
    void assetLoaded(AssetOrder& order) override {
        EXPECT_EQ(0, order.status());
        add("asset");
    }
};

// Starts one asset order, one core task, one file write and one directory request, then checks
// that results arriving in the same frame come in a fixed order.
TEST_F(VellContextTest, UpdateDeliversInTheFixedOrder) {
    std::filesystem::create_directories(game.file("things"));
    std::ofstream(game.file("things/a.txt")) << "a";
    std::ofstream(game.file("files-config.json"))
        << R"({"types": [{"id": "Thing", "paths": [{"path": "things", "extensions": [".txt"],
              "type": "text", "flags": ["source"]}]}]})";
    Collective* collective = context->getCollective();
    // The configuration maps type "Thing" to .txt files in things, so the id "a" resolves to
    // things/a.txt.
    collective->loadAssetsConfig({}, FilePath("files-config.json"));
    auto creator = std::make_shared<TestCreator>("Thing");
    collective->registerCreator(creator);
    AchievementStore::setFactory(&FakeStore::make);
    FileManager* files = context->createFileManager();
    ContainerManager* containers = context->createContainerManager();
    context->createAchievementStore();
    context->finishRegistration();

    UpdateProbe probe;
    collective->orderAsset(hashName("Thing"), HashId("a"), &probe);

    TaskManager* tasks = core->coreTaskManager();
    // The task's data block holds just a pointer to the probe, so both callbacks receive a pointer
    // to that pointer and dereference twice. The first lambda is the work, the second the
    // completion.
    Task* task = tasks->createTask(
        sizeof(UpdateProbe*), [](void* data, Task*) { (*static_cast<UpdateProbe**>(data))->coreTaskRan = true; },
        [](void* data, Task*, uint32_t) { (*static_cast<UpdateProbe**>(data))->add("core task"); });
    *static_cast<UpdateProbe**>(TaskManager::taskData(task)) = &probe;
    // The probe pointer has to be in the data block before this call, as a worker may start the
    // task at once.
    tasks->submit(task);

    const uint32_t handle = files->createHandle();
    // The content is placed in the handle's stream and the stream released before the write is
    // queued under the same handle.
    DataStream* stream = files->getHandleStream(handle);
    static_cast<MutableDataStream*>(stream)->write(0, "file", 4);
    files->releaseHandleStream(handle);
    files->write(handle, "written.txt", [](FileManager*, uint32_t, uint32_t status, void* user) {
        EXPECT_EQ(static_cast<uint32_t>(FileStatusSucceeded), status);
        static_cast<UpdateProbe*>(user)->add("file");
    }, &probe);

    ContainerRequest* request = containers->allocateRequest();
    request->setCreateDirectory(FilePath("made"), &probe, [](void* user, ContainerRequest*, uint32_t) {
        static_cast<UpdateProbe*>(user)->add("container");
    });
    containers->submit(request);

    // The first update wakes every worker; once all have done their work, the next update
    // delivers what has been handed back. A worker may still be between its work and its
    // hand-back, so later frames pick up the rest and only the order within each frame is checked.
    context->update();
    // Looks at effects the workers cause themselves: a created asset, the flag, the written file
    // and the new directory. None of them needs a completion callback, so this can wait without
    // calling update.
    auto allWorkDone = [&] {
        return creator->counts.created > 0 && probe.coreTaskRan &&
               std::filesystem::exists(documents.file("written.txt")) &&
               std::filesystem::is_directory(documents.file("made"));
    };
    ASSERT_TRUE(test::waitUntil(allWorkDone)) << "the workers never did their work";
    auto delivered = [&] {
        // Store updates are left out because they occur on each frame and are not results of
        // queued work.
        return std::count_if(probe.deliveries.begin(), probe.deliveries.end(),
                             [](const Delivery& d) { return d.what != "store update"; });
    };
    // Each polling step runs one frame until four results are in, so a late hand-back costs extra
    // frames instead of failing the test.
    EXPECT_TRUE(test::pollUntil([&] { return delivered() >= 4; },
                                [&] {
                                    // Raised before update, so the callbacks run by it are filed
                                    // under the new frame.
                                    ++probe.frame;
                                    // Emptied per frame so that an old store update isn't recorded
                                    // again under this one.
                                    events.clear();
                                    context->update();
                                    for (const std::string& event : events)
                                        if (event == "store update") probe.add("store update");
                                }))
        << "only " << delivered() << " of 4 results were delivered";

    const std::vector<std::string> order = {"asset", "core task", "file", "container", "store update"};
    // The rank is the position in the list above: "file" is 2 and "container" is 3, so a frame
    // delivering file then container passes and the reverse fails.
    auto rank = [&](const std::string& what) { return std::find(order.begin(), order.end(), what) - order.begin(); };
    for (size_t i = 1; i < probe.deliveries.size(); ++i)
        if (probe.deliveries[i - 1].frame == probe.deliveries[i].frame) {
            // The strict comparison also rejects the same kind of result twice within one frame.
            EXPECT_LT(rank(probe.deliveries[i - 1].what), rank(probe.deliveries[i].what))
                << probe.deliveries[i - 1].what << " then " << probe.deliveries[i].what;
        }
    // Polling stops at four or more, so equality shows that no result was delivered twice.
    EXPECT_EQ(4, delivered());
    EXPECT_EQ("store update", probe.deliveries.back().what) << "the store steps after the task managers";
    // The callback given to this request doesn't release it, unlike the store's, so the test has
    // to.
    containers->releaseRequest(request);
    files->releaseHandle(handle);
}

// Cleanup is a one-shot request that update carries out. Asset "a" is cached without a reference
// and "b" is held, which lets the alive count tell the two apart.
TEST_F(VellContextTest, RequestedAssetCleanupRunsOnceAtTheNextUpdate) {
    std::filesystem::create_directories(game.file("things"));
    std::ofstream(game.file("things/a.txt")) << "a";
    std::ofstream(game.file("things/b.txt")) << "b";
    std::ofstream(game.file("files-config.json"))
        << R"({"types": [{"id": "Thing", "paths": [{"path": "things", "extensions": [".txt"],
              "type": "text", "flags": ["source"]}]}]})";
    Collective* collective = context->getCollective();
    collective->loadAssetsConfig({}, FilePath("files-config.json"));
    auto creator = std::make_shared<TestCreator>("Thing");
    collective->registerCreator(creator);

    collective->getAsset(hashName("Thing"), HashId("a"))->release();  // cached, unreferenced
    Asset* held = collective->getAsset(hashName("Thing"), HashId("b"));
    context->update();
    EXPECT_EQ(2, creator->counts.alive()) << "no cleanup without a request";

    // This only leaves a request; the next update does the work and drops "a", taking the count
    // from 2 to 1.
    context->requestAssetCleanup();
    context->update();
    EXPECT_EQ(1, creator->counts.alive()) << "the held asset stays";

    // Now "b" is unreferenced as well, yet it stays cached because no new request was made.
    held->release();
    context->update();
    EXPECT_EQ(1, creator->counts.alive()) << "the request was consumed";
}

TEST_F(VellContextTest, TagsAreAddedOnceAndFoundByNameOrId) {
    // findTagId only looks and answers kNoTag for an unknown name, whereas getTagId adds the name
    // when it is missing.
    EXPECT_EQ(kNoTag, context->findTagId("enemy"));
    const uint8_t enemy = context->getTagId("enemy");
    const uint8_t door = context->getTagId("door");
    EXPECT_EQ(0, enemy);
    EXPECT_EQ(1, door);
    EXPECT_EQ(enemy, context->getTagId("enemy"));
    // Asking for "enemy" twice returned the same index and added nothing, so the count is 2.
    EXPECT_EQ(2u, context->getTagTable().getCount());
    EXPECT_EQ(door, context->findTagId("door"));
    EXPECT_EQ(door, context->findTagIndexById(hashName("door")));
    EXPECT_EQ(kNoTag, context->findTagIndexById(hashName("wall")));
    EXPECT_STREQ("door", context->getTagName(door));
    // Index 200 has no entry, and the answer is an empty string rather than null.
    EXPECT_STREQ("", context->getTagName(200));
}

TEST_F(VellContextTest, TagTableLimits) {
    // 28 characters plus the terminator need 29 bytes, one more than the buffer holds; 27
    // characters fit exactly.
    EXPECT_FATAL(context->getTagId(std::string(28, 't').c_str()),
                 "copyName: Name 'tttttttttttttttttttttttttttt' doesn't fit into buffer of length: 28");
    EXPECT_EQ(27u, std::strlen(context->getTagName(context->getTagId(std::string(27, 't').c_str()))));
    // Adds 63 names to the one of 27 characters already there, which makes 64. The name refused
    // above took no slot, or the table would run out within this loop.
    for (int i = 1; i < 64; ++i) context->getTagId(("tag" + std::to_string(i)).c_str());
    EXPECT_EQ(64u, context->getTagTable().getCount());
    // A name already present can still be looked up when the table is full; only a new one is
    // fatal.
    EXPECT_EQ(63, context->getTagId("tag63"));
    EXPECT_FATAL(context->getTagId("one-too-many"), "Out of entity tags");
}

TEST_F(VellContextTest, TagsAddedFromManyThreadsGetOneIndexEach) {
    std::vector<std::thread> threads;
    // One result list per thread, sized beforehand, so the threads write to separate elements and
    // need no lock of their own.
    std::vector<std::vector<uint8_t>> seen(6);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            // All six threads ask for the same 40 names, so 240 calls may add only 40 entries.
            for (int i = 0; i < 40; ++i) seen[t].push_back(context->getTagId(("tag" + std::to_string(i)).c_str()));
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(40u, context->getTagTable().getCount());
    // Which name gets which index depends on thread timing, so the threads are compared with each
    // other and not with fixed numbers.
    for (int t = 1; t < 6; ++t) EXPECT_EQ(seen[0], seen[t]);
    for (int i = 0; i < 40; ++i) EXPECT_EQ("tag" + std::to_string(i), context->getTagName(seen[0][i]));
}

TEST_F(VellContextTest, TagLookupsWithoutTheLockSeeOnlyWholeEntries) {
    // One thread adds tags while others look them up without the lock: a lookup that finds a
    // name must see the entry's whole record.
    std::atomic<bool> done{false};
    // Readers count mismatches instead of asserting, and the test thread checks the total after
    // they have joined.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done) {
                for (int i = 0; i < 64; ++i) {
                    const std::string name = "tag" + std::to_string(i);
                    const uint8_t index = context->findTagId(name.c_str());
                    // A miss is fine, as the name may not have been added yet. An index whose name
                    // differs would mean the entry became visible before its record was complete.
                    if (index != kNoTag && name != context->getTagName(index)) ++mismatches;
                }
            }
        });
    for (int i = 0; i < 64; ++i) {
        context->getTagId(("tag" + std::to_string(i)).c_str());
        // Gives the readers a chance to run between two additions, so that lookups overlap with a
        // half-filled table.
        std::this_thread::yield();
    }
    // Has to come before the joins, since the readers loop until they see it.
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(0, mismatches.load());
    EXPECT_EQ(64u, context->getTagTable().getCount());
}

// The size in millimetres is points times density, divided by pixels per inch, times 25.4. For
// 1024 points at density 2 and 220 ppi that is 2048 / 220 * 25.4 = 236.45. A ppi of zero or below
// gives a zero size instead of a division.
TEST_F(VellContextTest, PhysicalSizeFollowsTheScreenMetrics) {
    struct Case {
        Vector2 points;
        float density;
        float ppi;
        Vector2 millimetres;
    };
    const Case cases[] = {
        {{1024.0f, 768.0f}, 2.0f, 220.0f, {236.45f, 177.34f}},
        {{1024.0f, 768.0f}, 2.0f, 0.0f, {0.0f, 0.0f}},
        {{1440.0f, 900.0f}, 1.0f, 0.0f, {0.0f, 0.0f}},
        {{1440.0f, 900.0f}, 1.0f, -96.0f, {0.0f, 0.0f}},
        {{254.0f, 127.0f}, 1.0f, 10.0f, {645.16f, 322.58f}},
    };
    for (const Case& c : cases) {
        context->setScreenMetrics(c.points, 1, c.density, c.ppi);
        const Vector2 size = context->getSystemInfo().physicalSize;
        EXPECT_NEAR(c.millimetres.x, size.x, 0.01f) << c.points.x << " points at " << c.ppi << " ppi";
        EXPECT_NEAR(c.millimetres.y, size.y, 0.01f) << c.points.y << " points at " << c.ppi << " ppi";
        // Pixel size is points times density and doesn't depend on ppi, so it is right even where
        // the physical size is zero.
        EXPECT_EQ(c.points.x * c.density, context->getScreenPixelSize().x);
        EXPECT_EQ(c.points.y * c.density, context->getScreenPixelSize().y);
    }
}

// Sets density and ppi while the size is still zero, then changes the points alone. The result
// matches the full call, so the stored values are used for the new size.
TEST_F(VellContextTest, PointSizeAloneRecomputesWithTheStoredMetrics) {
    context->setScreenMetrics({0.0f, 0.0f}, 0, 2.0f, 220.0f);
    EXPECT_EQ(0, context->getSceneServices()->scaleMode);
    EXPECT_EQ(2.0f, context->getSceneServices()->pixelDensity);
    context->setScreenPointSize({1024.0f, 768.0f});
    EXPECT_NEAR(236.45f, context->getSystemInfo().physicalSize.x, 0.01f);
    EXPECT_EQ((Vector2{2048.0f, 1536.0f}), context->getScreenPixelSize());
}

TEST_F(VellContextTest, ExtraParamsAreCutAndNullEmpties) {
    context->setExtraParams("level=3");
    EXPECT_STREQ("level=3", context->getSystemInfo().extraParams);
    // 300 characters are cut to 255, and the stored text is still terminated.
    context->setExtraParams(std::string(300, 'p').c_str());
    EXPECT_EQ(std::string(255, 'p'), context->getSystemInfo().extraParams);
    context->setExtraParams(nullptr);
    EXPECT_STREQ("", context->getSystemInfo().extraParams);
}

TEST_F(VellContextTest, MusicPathIsCopied) {
    FilePath path("Sounds/Tunes");
    context->setMusicPath(path);
    // Changes the caller's path after the call; the context must still report the old text.
    ASSERT_TRUE(path.assign("elsewhere"));
    EXPECT_STREQ("Sounds/Tunes", context->getMusicPath().c_str());
}

TEST_F(VellContextTest, RunFlagsAndTheFatalErrorSharedWithWorlds) {
    context->requestExit();
    EXPECT_TRUE(context->isExitRequested());
    context->disableTouchEmulation();
    EXPECT_FALSE(context->isTouchEmulationEnabled());
    context->enableTouchEmulation();
    EXPECT_TRUE(context->isTouchEmulationEnabled());

    context->setFatalError();
    EXPECT_TRUE(context->hasFatalError());
    // The flag is kept in the services record, so setting it through the context or writing to the
    // record has the same effect.
    EXPECT_EQ(1, context->getSceneServices()->fatalError);
    context->clearFatalError();
    // A world stopping on a script failure sets the flag through the services record.
    findSceneServices(core)->fatalError = 1;
    EXPECT_TRUE(context->hasFatalError());
}

// Records which listener saw which event.
struct ListenerLog {
    std::vector<std::string> calls;
    static void callback(void* user, int32_t event);
};
// Serves as the user pointer of a registration, so its address is also the key by which it is
// removed. Tests set the pointers below to make a listener change the table during a notification.
struct Listener {
    const char* name;
    ListenerLog* log;
    VellContext* removeOnCall = nullptr;  // removes itself from this context when called
    // When called, removes `removes` from and adds `adds` to `context`.
    VellContext* context = nullptr;
    Listener* removes = nullptr;
    Listener* adds = nullptr;
};
void ListenerLog::callback(void* user, int32_t event) {
    auto* listener = static_cast<Listener*>(user);
    // Logged before the table is changed, so each call is recorded first. Entering the background
    // is event 0 and entering the foreground is event 1, giving texts such as "A 0".
    listener->log->calls.push_back(std::string(listener->name) + " " + std::to_string(event));
    if (listener->removeOnCall != nullptr) listener->removeOnCall->removeApplicationEventListener(user);
    if (listener->removes != nullptr) listener->context->removeApplicationEventListener(listener->removes);
    if (listener->adds != nullptr) listener->context->addApplicationEventListener(listener->adds, &ListenerLog::callback);
}

TEST_F(VellContextTest, ApplicationEventsReachTheListenersInOrder) {
    ListenerLog log;
    Listener a{"A", &log}, b{"B", &log}, c{"C", &log};
    for (Listener* l : {&a, &b, &c}) ASSERT_TRUE(context->addApplicationEventListener(l, &ListenerLog::callback));
    context->notifyEnterBackground();
    context->notifyEnterForeground();
    EXPECT_EQ((std::vector<std::string>{"A 0", "B 0", "C 0", "A 1", "B 1", "C 1"}), log.calls);

    // Removal moves the last listener into the gap.
    log.calls.clear();
    context->removeApplicationEventListener(&a);
    context->notifyEnterBackground();
    // From A, B, C the removal of A puts C into slot 0, which leaves C, B.
    EXPECT_EQ((std::vector<std::string>{"C 0", "B 0"}), log.calls);
}

// The smallest case of filling the gap: the last listener, B, moves into slot 0 and the count
// drops to 1.
TEST_F(VellContextTest, TwoListenersRemovingTheFirstLeavesTheSecondFirst) {
    ListenerLog log;
    Listener a{"A", &log}, b{"B", &log};
    context->addApplicationEventListener(&a, &ListenerLog::callback);
    context->addApplicationEventListener(&b, &ListenerLog::callback);
    context->removeApplicationEventListener(&a);
    context->notifyEnterForeground();
    EXPECT_EQ((std::vector<std::string>{"B 1"}), log.calls);
    EXPECT_EQ(1u, context->getApplicationEventListenerCount());
}

TEST_F(VellContextTest, AListenerMayRemoveItselfWhileCalled) {
    ListenerLog log;
    // The third value is removeOnCall, so only A unregisters itself.
    Listener a{"A", &log, context}, b{"B", &log}, c{"C", &log};
    for (Listener* l : {&a, &b, &c}) context->addApplicationEventListener(l, &ListenerLog::callback);
    context->notifyEnterBackground();
    // Once A is gone C sits in slot 0, the slot just called. C has to be called from there before
    // B, or it would be skipped.
    EXPECT_EQ((std::vector<std::string>{"A 0", "C 0", "B 0"}), log.calls) << "every other listener once";
    EXPECT_EQ(2u, context->getApplicationEventListenerCount());
}

// Listeners A, B, C, D registered in that order; while called, `actor` removes or adds another.
TEST_F(VellContextTest, ListenersChangingTheListWhileCalledSkipNobodyAndCallNobodyTwice) {
    // Each case gives the calls expected while the table changes, and then those of an undisturbed
    // second notification, which show the order the table was left in.
    struct Case {
        const char* what;
        int actor;    // 0 A … 3 D
        int removes;  // -1 none
        bool addsE;   // adds listener E
        std::vector<std::string> calls;
        std::vector<std::string> next;  // the following notification
    };
    // When B removes A, the last listener D fills slot 0 and leaves D, B, C. D has moved behind
    // the current position without having been called, so it comes next and then C. An added
    // listener such as E is not called until the following notification.
    const Case cases[] = {
        {"B removes the earlier A", 1, 0, false, {"A 0", "B 0", "D 0", "C 0"}, {"D 0", "B 0", "C 0"}},
        {"C removes the earlier A", 2, 0, false, {"A 0", "B 0", "C 0", "D 0"}, {"D 0", "B 0", "C 0"}},
        {"A removes the later C", 0, 2, false, {"A 0", "B 0", "D 0"}, {"A 0", "B 0", "D 0"}},
        {"D removes itself", 3, 3, false, {"A 0", "B 0", "C 0", "D 0"}, {"A 0", "B 0", "C 0"}},
        {"B adds E", 1, -1, true, {"A 0", "B 0", "C 0", "D 0"}, {"A 0", "B 0", "C 0", "D 0", "E 0"}},
        {"B removes A and adds E", 1, 0, true, {"A 0", "B 0", "D 0", "C 0"}, {"D 0", "B 0", "C 0", "E 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListenerLog log;
        Listener l[5] = {{"A", &log}, {"B", &log}, {"C", &log}, {"D", &log}, {"E", &log}};
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(context->addApplicationEventListener(&l[i], &ListenerLog::callback));
        // Only the acting listener needs the context, as the others have neither removes nor adds
        // set.
        l[c.actor].context = context;
        if (c.removes >= 0) l[c.actor].removes = &l[c.removes];
        if (c.addsE) l[c.actor].adds = &l[4];
        context->notifyEnterBackground();
        EXPECT_EQ(c.calls, log.calls);
        // The actor becomes passive, so the second notification shows the table without changing
        // it again.
        l[c.actor].removes = l[c.actor].adds = nullptr;
        log.calls.clear();
        context->notifyEnterBackground();
        EXPECT_EQ(c.next, log.calls);
        for (Listener& listener : l) {
            bool listed = std::find(log.calls.begin(), log.calls.end(), std::string(listener.name) + " 0") !=
                          log.calls.end();
            // Removing an unregistered listener is fatal, so only those seen in the last
            // notification are removed. The next case needs an empty table.
            if (listed) context->removeApplicationEventListener(&listener);
        }
        ASSERT_EQ(0u, context->getApplicationEventListenerCount());
    }
}

TEST_F(VellContextTest, ListenerTableLimits) {
    ListenerLog log;
    // One more listener than the table holds; the last one is kept for the refused registration.
    std::vector<Listener> listeners(kMaxApplicationEventListeners + 1, Listener{"L", &log});
    for (uint32_t i = 0; i < kMaxApplicationEventListeners; ++i)
        EXPECT_TRUE(context->addApplicationEventListener(&listeners[i], &ListenerLog::callback));
    LogCapture logs;
    EXPECT_FALSE(context->addApplicationEventListener(&listeners.back(), &ListenerLog::callback));
    EXPECT_TRUE(logs.contains("VellContext", "Out of application event listeners"));
    EXPECT_EQ(kMaxApplicationEventListeners, context->getApplicationEventListenerCount());
    context->notifyEnterBackground();
    // The refused listener is not called, so the number of calls equals the capacity.
    EXPECT_EQ(kMaxApplicationEventListeners, log.calls.size());

    // The address of a local that was never registered; removing it is treated as a fatal error,
    // while a full table only logs and returns false.
    int stranger = 0;
    EXPECT_FATAL(context->removeApplicationEventListener(&stranger), "Application event listener not registered");
}

// The factory is set from the start, so the first null is due to the missing container manager
// alone. The created count of 0 shows that the factory wasn't even called.
TEST_F(VellContextTest, AchievementStoreNeedsTheContainerManager) {
    AchievementStore::setFactory(&FakeStore::make);
    LogCapture logs;
    EXPECT_EQ(nullptr, context->createAchievementStore());
    EXPECT_TRUE(logs.contains("VellContext", "The achievement store needs the container manager"));
    EXPECT_EQ(0, FakeStore::created);
    context->createContainerManager();
    AchievementStore* store = context->createAchievementStore();
    ASSERT_NE(nullptr, store);
    EXPECT_EQ(store, context->createAchievementStore()) << "made once";
    EXPECT_EQ(1, FakeStore::created);
}

TEST_F(VellContextTest, WorldsSeeTheContextThroughTheSceneServices) {
    PlatformSetup setup;
    setup.runFlags = RunFlagNoScriptInit;
    context->setPlatform(setup);
    context->setScreenMetrics({800.0f, 600.0f}, 0, 2.0f, 0.0f);
    World* world = World::create();
    WorldSetup worldSetup;
    // The world is given the record found in the core, the same one the context keeps up to date.
    worldSetup.services = findSceneServices(core);
    ASSERT_TRUE(world->init(worldSetup));

    EXPECT_EQ(context, world->getContext());
    EXPECT_EQ(context->getInput(), world->getInput());
    EXPECT_EQ(static_cast<uint32_t>(RunFlagNoScriptInit), world->getRunFlags());
    ScreenMetrics screen = world->getScreenMetrics();
    EXPECT_EQ((Vector2{800.0f, 600.0f}), screen.pointSize);
    EXPECT_EQ(2.0f, screen.pixelDensity);
    EXPECT_EQ(0, screen.scaleMode);
    // Changed after init, so the world has to read the size through the record and not from values
    // it copied at the start.
    context->setScreenPointSize({1024.0f, 768.0f});
    EXPECT_EQ((Vector2{1024.0f, 768.0f}), world->getScreenMetrics().pointSize);

    EXPECT_FALSE(world->hasFatalError());
    // The fatal error travels both ways: the world sets it and the context sees it, then the
    // context clears it and the world sees that.
    world->stopOnFatalError();
    EXPECT_TRUE(context->hasFatalError());
    context->clearFatalError();
    EXPECT_FALSE(world->hasFatalError());

    // The world uses the context's services, so it is shut down and freed before TearDown destroys
    // the context.
    world->shutdown();
    World::free(world);
}

}  // namespace
