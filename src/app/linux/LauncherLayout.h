#pragma once
// Where the launcher's controls sit in its 216 x 468 window. The rows are given from the bottom
// up (origin at the bottom left, as the layout was drawn) and turned into window coordinates with
// the origin at the top left.

#include <cstdint>

namespace vell {

// The launcher's pop-up buttons, from the top of the window down.
enum class LauncherPopUp : uint32_t {
    Display,
    Retina,
    Antialiasing,
    VerticalSync,
    TextureQuality,
    PostProcessing,
    // Whether the game's files are watched, each saved edit taken into the running game.
    Watching,
};
inline constexpr uint32_t kLauncherPopUpCount = 7;

struct LauncherRect {
    float x = 0.0f;
    float y = 0.0f;  // top edge, window coordinates
    float width = 0.0f;
    float height = 0.0f;

    constexpr float centreX() const { return x + width / 2.0f; }
    constexpr float centreY() const { return y + height / 2.0f; }
};

namespace launcher_layout {

inline constexpr int32_t kWindowWidth = 216;
inline constexpr int32_t kWindowHeight = 468;
// Background grey of the window.
inline constexpr float kBackgroundGrey = 0.85f;
// Height of every button and pop-up.
inline constexpr float kControlHeight = 28.0f;
// A half-width button and a full-width control, truncated to whole points (96 and 200).
inline constexpr float kHalfWidth = float(kWindowWidth / 2 - 12);
inline constexpr float kFullWidth = float(kWindowWidth - 16);
inline constexpr float kCentredX = (float(kWindowWidth) - kFullWidth) / 2.0f;
inline constexpr float kSplashSize = 200.0f;

// A control whose bottom edge is bottomY points above the window's bottom.
constexpr LauncherRect fromBottom(float x, float bottomY, float width, float height) {
    return LauncherRect{x, float(kWindowHeight) - bottomY - height, width, height};
}

inline constexpr LauncherRect kSaveAndExit = fromBottom(8.0f, 4.0f, kHalfWidth, kControlHeight);
inline constexpr LauncherRect kStartGame = fromBottom(112.0f, 4.0f, kHalfWidth, kControlHeight);
inline constexpr LauncherRect kWebSite = fromBottom(kCentredX, 228.0f, kFullWidth, kControlHeight);
inline constexpr LauncherRect kSplashImage =
    fromBottom((float(kWindowWidth) - kSplashSize) / 2.0f, 260.0f, kSplashSize, kSplashSize);

// The pop-up row bottomY points above the window's bottom.
constexpr LauncherRect popUpRect(float bottomY) {
    return fromBottom(kCentredX, bottomY, kFullWidth, kControlHeight);
}

// The pop-up's row.
constexpr LauncherRect popUpRect(LauncherPopUp popUp) {
    constexpr float kRowBottoms[kLauncherPopUpCount] = {200.0f, 172.0f, 144.0f, 116.0f, 88.0f, 60.0f, 32.0f};
    return popUpRect(kRowBottoms[uint32_t(popUp)]);
}

}  // namespace launcher_layout

}  // namespace vell
