// The reader of "render-target-configs" over arbitrary JSON: it reads at most 8 targets and
// never stops the process, whatever the values' kinds.

#include "core/ConfigUtils.h"
#include "core/DataTree.h"
#include "render/RenderTargetConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<vell::DataTree> tree(vell::DataTree::createFromText(text.data(), uint32_t(text.size()), "fuzz"));
    if (!tree) return 0;
    vell::RenderTargetConfig configs[vell::kMaxOffscreenTargets];
    uint32_t count = vell::readRenderTargetConfigs(vell::ConfigNode{tree->root(), tree.get()}, "mac", configs);
    if (count > vell::kMaxOffscreenTargets) std::abort();
    return 0;
}
