#pragma once
// The default background: constructing one over an environment record writes the defaults that
// every layer and the background-control component start from.

namespace vell {

struct LayerEnvironment;

struct BackgroundSettings {
    explicit BackgroundSettings(LayerEnvironment& environment);
};

}  // namespace vell
