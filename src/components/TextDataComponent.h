#pragma once
// The "text-data" component: decides what its entity's text says, has it laid out into an RGBA
// image on the core task manager's worker and keeps the image and its metrics for the text
// material. The text is a text-table entry ("asset", "asset-entry-id") with up to three user
// texts in its "%s" places, or a text set by a script, or the "text" property; it is laid out
// again whenever it or its line settings change; a new "asset" orders its table, and the label
// shows the new table's entry once it has arrived. A data provider: it announces
// "ComponentDataLoaded" at registration, or once its first text table has arrived.
//
// A text given before a frame's postTick is drawn in that frame: its layout starts at preTick and
// runs beside the steps, and the component's postTick, before the text material's, waits for it.
//
// Frame thread only; the layout itself reads nothing but its own job and the font face.

#include "assets/AssetDelegate.h"
#include "assets/PlacedOrder.h"
#include "components/TextLayout.h"
#include "scene/Component.h"

#include <cstdint>

namespace vell {

class Collective;
class ComponentManager;
class FontAssetComponent;
class TextAsset;
struct Task;

// What a registered text-data component keeps.
struct TextDataState {
    FontAssetComponent* fontComponent = nullptr;  // the entity's, not owned
    TextAsset* textAsset = nullptr;               // one reference, null when none
    TextMetrics metrics;                          // of the last finished layout
    Bitmap textImage;                             // of the last finished layout until the material takes it
    bool dirty = true;                            // a new layout is needed
    bool ready = false;                           // the last layout has finished
    Component* renderableComponent = nullptr;     // the entity's drawable, not owned
    Task* pendingLayout = nullptr;                // the running layout
    uint32_t directLength = 0;                    // code points set by setTextPtr
    uint32_t directText[kLayoutTextSize] = {};
    float layoutDensity = 0.0f;                   // dots per inch of the last finished layout
    bool layingOut = false;                       // found its font and drawable: lays out at preTick
    bool announced = false;                       // "ComponentDataLoaded" was announced
};

class TextDataComponent : public Component, public AssetDelegate {
public:
    enum PropertyIndex : uint8_t {
        AssetProperty = 0,
        AssetEntryIdProperty = 1,
        TextProperty = 2,
        UserText0Property = 3,
        UserText1Property = 4,
        UserText2Property = 5,
        FontHeightProperty = 6,
        TextMaxWidthProperty = 7,
        TextAlignmentProperty = 8,
        GlowWidthProperty = 9,
        GlowHeightProperty = 10,
        GlowIntensityProperty = 11,
        TextColorProperty = 12,
    };

    TextDataComponent(Entity* entity, uint32_t id, const char* name);
    ~TextDataComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "text-data"; }
    const char* getClassName() const override { return "TextDataComponent"; }
    int32_t getRegistrationGroup() const override { return RegistrationDataProvider; }
    // Finds the entity's font and renderable components, lays out at every preTick that finds
    // the text changed, and orders the text table when "asset" names one.
    void onRegister() override;
    // Cancels the running layout, lets the text table go and frees the state.
    void onUnregister() override;
    // Keeps the text table and announces; a table that failed to load is ignored.
    void assetLoaded(AssetOrder& order) override;

    // The ready flag; false when not registered.
    bool isTextReady() const;
    // Copies a 0-terminated UTF-32 text (cut at kMaxLayoutCodePoints, with a warning) to lay out
    // instead of the "text" property; an empty one falls back to it. Null, or a component that is
    // not registered, changes nothing.
    void setTextPtr(const uint32_t* text);

    // For the text material.
    bool hasTextBitmap() const;
    Bitmap& getTextBitmap();
    // Frees the image's pixels; the metrics stay.
    void releaseTextBitmap();
    const TextMetrics& getTextMetrics() const;
    // Pixel density x 72 / the dots per inch of the last layout: the factor by which the image
    // differs from one made now; 1 before the first layout.
    float getLayoutScale() const;

    const TextDataState* getState() const { return state_; }
    // Lays the text out again at the next preTick: its font or its table was read again in place.
    // Nothing when not registered.
    void layOutAgain();

private:
    static void onPropertiesChanged(void* user, const uint8_t* indices, uint32_t count);
    // Names the cut of a font height or glow that a script (at where) wrote past its bound, once
    // for the script line and the property; the layout then leaves that property's cut unnamed.
    void reportScriptCut(const char* where, uint8_t index);
    static void onPreTick(void* component, const TickEvent* event);
    // Finishes the layout preTick started (or one a change since asks for), so that the frame
    // draws the text it was given before it.
    static void onPostTick(void* component, const TickEvent* event);
    static void layoutTask(void* data, Task* task);
    static void onLayoutDone(void* data, Task* task, uint32_t state);

    void startLayout();
    // Lets the current table go and orders the one "asset" names now (none for an empty name).
    void orderTable();
    // Whether a script line (the running call's) asks for a table in a game whose assets config
    // has no text tables: named there, once for the line, and nothing is ordered.
    bool noTextTypeAtScriptLine(const Collective& collective) const;
    // Names what the arrived table's reader passed over, once for its file.
    void reportTableNotes() const;
    // Announces "ComponentDataLoaded" unless it was announced already.
    void announceLoadedOnce();
    // Names an "asset-entry-id" the table lacks, once for the component and the id.
    void reportMissingEntry(const HashId& entryId) const;
    // Copies the text to lay out into the job: the table entry with its user texts, the direct
    // text or the "text" property.
    void chooseText(TextLayoutJob& job) const;
    // Names the settings boundTextJob cut (its TextJobCut bits): the label's font height and glow
    // once for the component, the screen's pixel density once.
    void reportCuts(uint32_t cut, float density) const;
    // Names a picture the layout made at a lower resolution to keep it within its bound, once for
    // the component.
    void reportPictureCut(const TextLayoutJob& job) const;
    // Names the characters of a finished layout that its font has no glyph for, each once a font.
    void reportMissingGlyphs(const TextLayoutJob& job) const;

    TextDataState* state_ = nullptr;  // owned; only while registered
    PlacedOrder order_;
    // TextJobCut bits of the settings whose values a script wrote: their cuts are named at its line.
    uint32_t scriptWritten_ = 0;
};

}  // namespace vell
