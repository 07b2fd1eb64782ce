// Feeds arbitrary save files to the container manager's load: the verified-file trailer, then the
// document. The first byte's low bit chooses whether the rest is the whole file as it stands or a
// document to which the right checksum is appended, so that both the trailer and what lies behind
// it are reached. The load is delivered; a file whose checksum does not hold fails and leaves the
// container's document as it was; a file whose checksum holds loads exactly when the container
// reads the document by itself, to the same document. Each input meets an empty folder.

#include "FuzzSupport.h"

#include "core/Container.h"
#include "core/ContainerManager.h"
#include "core/ContainerRequest.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/Hash.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace vell;

namespace {

struct Releaser {
    Container* c;
    ~Releaser() { c->release(); }
};

std::string saved(const Container& container) {
    MutableDataStream out;
    container.write(out, false);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

struct Engine {
    Engine() {
        fuzz::installFatalHandler();
        setenv("VELL_DOCUMENTS_DIR", folder.path().c_str(), 1);
        core = CoreContext::create(CoreContextDesc{}, 0);
        manager = ContainerManager::create(core);
    }
    fuzz::FuzzFolder folder;
    CoreContext* core = nullptr;
    ContainerManager* manager = nullptr;
};

void delivered(void* user, ContainerRequest*, uint32_t) { *static_cast<bool*>(user) = true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    if (size == 0 || size > (1u << 20)) return 0;
    // Each input starts from an empty folder: the copies earlier inputs had moved aside are gone.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(engine.folder.path(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    const bool withChecksum = data[0] & 1;
    std::vector<uint8_t> file(data + 1, data + size);
    if (withChecksum) {
        const uint32_t checksum = hashMurmur2(file.data(), static_cast<uint32_t>(file.size()));
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(checksum >> shift));
    }
    engine.folder.write("save.json", file.data(), file.size());

    Container* container = Container::create();
    Releaser hold{container};
    container->setInt(container->getSlot("before"), "kept", 1);
    const std::string before = saved(*container);

    ContainerRequest* request = engine.manager->allocateRequest();
    if (request == nullptr) std::abort();
    bool done = false;
    request->setLoad(container, "save", &done, &delivered);
    if (!engine.manager->submit(request)) std::abort();
    // A load that is never delivered hangs the input, which the fuzzer's time-out reports.
    while (!done) {
        engine.manager->update();
        if (!done) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    const int32_t status = request->getStatus();
    engine.manager->releaseRequest(request);

    // What the trailer lets through, read by a container directly.
    bool verified = file.size() >= Environment::kChecksumSize;
    if (verified) {
        const uint32_t n = static_cast<uint32_t>(file.size()) - Environment::kChecksumSize;
        const uint8_t* tail = file.data() + n;
        const uint32_t stored = uint32_t(tail[0]) << 24 | uint32_t(tail[1]) << 16 | uint32_t(tail[2]) << 8 | tail[3];
        verified = stored == hashMurmur2(file.data(), n);
    }
    if (withChecksum && !verified) std::abort();
    Container* direct = Container::create();
    Releaser holdDirect{direct};
    const bool readable =
        verified && direct->load(StaticDataStream(file.data(), static_cast<uint32_t>(file.size()) - Environment::kChecksumSize));
    if (readable) {
        if (status != ContainerStatusDone || saved(*container) != saved(*direct)) std::abort();
    } else {
        if (status != ContainerStatusFailed || saved(*container) != before) std::abort();
    }
    return 0;
}
