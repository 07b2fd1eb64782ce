#pragma once
// Fixed bounds of the text layout and the text components.

#include <cstdint>

namespace vell {

// Code points a text keeps for layout; longer texts are cut here (with a warning). The buffers
// hold one more for the terminating 0.
inline constexpr uint32_t kMaxLayoutCodePoints = 2047;
inline constexpr uint32_t kLayoutTextSize = kMaxLayoutCodePoints + 1;
// Style spans of one text; markups past them are read but make no span.
inline constexpr uint32_t kMaxTextStyleSpans = 32;
// Lines of one wrapped text; further lines are dropped (with a warning).
inline constexpr uint32_t kMaxTextLines = 64;
// Largest size percentage of a "((s...))" markup; larger values are taken as this.
inline constexpr uint64_t kMaxTextSizePercent = 1000;
// The largest font height of a text in points, the largest resolution it is laid out at (72 x
// the pixel density) and the largest glow radius in points: a larger value is taken as its bound,
// so that no text costs more than its largest sensible picture.
inline constexpr float kMaxTextFontHeight = 128.0f;
inline constexpr float kMaxTextDotsPerInch = 288.0f;
inline constexpr float kMaxTextGlowPoints = 16.0f;
// Largest em of any span in pixels (a markup's size percentage included): the font height's bound
// at the resolution's; larger sizes are taken as this.
inline constexpr float kMaxTextEmPixels = kMaxTextFontHeight * kMaxTextDotsPerInch / 72.0f;
// The pixels of the largest screen a label is laid out for (1920 x 1200). One label's layout holds
// at most that many pixels at once: its picture (the glow's borders included) and, beside it, the
// lines' bitmaps while they are composed into it, or a glow's two working bitmaps. A label whose
// picture would be larger is laid out at a lower resolution, so that it keeps its size on screen
// with fewer pixels.
inline constexpr uint64_t kMaxTextScreenPixels = 1920ull * 1200ull;
// The most pixels of one label's picture: half the screen's, a third with a glow.
inline constexpr uint64_t kMaxTextPicturePixels = kMaxTextScreenPixels / 2;
inline constexpr uint64_t kMaxTextGlowPicturePixels = kMaxTextScreenPixels / 3;
// Distinct characters without a glyph that one layout notes for its report.
inline constexpr uint32_t kMaxNotedMissingGlyphs = 8;
// Up to three user texts replace the "%s" places of a text entry.
inline constexpr uint32_t kTextUserTextCount = 3;

}  // namespace vell
