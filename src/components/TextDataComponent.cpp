/*
 * Turns a label's settings into a laid-out image. Property changes, a delivered text table or a
 * script's text mark the state dirty, and the two tick callbacks turn that mark into a task.
 * startLayout copies the chosen text and the settings into a TextLayoutJob, and onLayoutDone moves
 * the image and metrics back into the state. state_ exists from onRegister to onUnregister, so
 * entry points that can be reached outside that span test it for null. One layout at most is
 * pending, and a stale one has to be cancelled before its successor can start.
 */
#include "components/TextDataComponent.h"

#include "assets/AssetOrder.h"
#include "assets/Collective.h"
#include "assets/formats/FontFaceAsset.h"
#include "assets/formats/TextAsset.h"
#include "components/FontAssetComponent.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/TaskManager.h"
#include "core/ReportOnce.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/ComponentReport.h"
#include "scene/Entity.h"
#include "scene/SceneServices.h"
#include "scene/VellContext.h"

#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>
#include <utility>

namespace vell {

namespace {

const char* const kModule = "TextDataComponent";
const NamedId kTextDataType("text-data");
const NamedId kRenderableType("renderable");
const NamedId kTextAssetType("Text");

// The text and line settings reach the next layout at once; the other properties wait for it.
constexpr int32_t kRuntimePropertyFlags = 4;
// Layouts start in the preTick phase at this priority, and are finished in the postTick phase at
// this one: before the text material, at 0, takes the image.
constexpr int32_t kLayoutTickPriority = 8;
constexpr int32_t kFinishTickPriority = -1;

// The null entry ends the list, because addEnum is given no count.
const char* const kAlignmentNames[] = {"left", "center", nullptr};

// Tells which properties make onPropertiesChanged ask for a new layout by themselves. Font height,
// glow and colour are not among them: their values are picked up by whichever layout starts next.
// AssetProperty is missing because a laying-out component sends it to orderTable before this test
// is reached.
bool changesLayout(uint8_t index) {
    switch (index) {
    case TextDataComponent::AssetEntryIdProperty:
    case TextDataComponent::TextProperty:
    case TextDataComponent::UserText0Property:
    case TextDataComponent::UserText1Property:
    case TextDataComponent::UserText2Property:
    case TextDataComponent::TextMaxWidthProperty:
    case TextDataComponent::TextAlignmentProperty:
        return true;
    default:
        return false;
    }
}

// Null when the component has no context. Registration and ordering test for that, while the calls
// to withdraw pass the result on as it is.
Collective* collectiveOf(const Component& component) {
    VellContext* engine = component.getContext();
    return engine != nullptr ? engine->getCollective() : nullptr;
}

// Builds a job's text within its bounds, remembering whether anything had to be cut.
class JobText {
public:
    explicit JobText(TextLayoutJob& job) : job_(job) { job_.length = 0; }

    // A code point past the bound is dropped and only remembered in cut_, so a long text gives one
    // warning from finish and not one for each character.
    void append(uint32_t codePoint) {
        if (job_.length < kMaxLayoutCodePoints)
            job_.text[job_.length++] = codePoint;
        else
            cut_ = true;
    }
    // UTF-8 bytes, each invalid sequence as U+FFFD.
    void appendUtf8(const std::string& text) {
        // One slot more than the room tells whether the text fitted; the terminator's slot takes it.
        const uint32_t room = kMaxLayoutCodePoints - job_.length;
        // With 3 places left, a text of 5 code points fills the 4 slots offered, so written is 4,
        // the text counts as cut and length grows by 3. With no place left one slot is still
        // offered, so an empty text passes and any other counts as cut.
        const uint32_t written = decodeUtf8CodePoints(text.data(), static_cast<uint32_t>(text.size()),
                                                      job_.text + job_.length, room + 1);
        if (written > room) cut_ = true;
        job_.length += std::min(written, room);
    }
    // Has to come after the last append: the terminator also overwrites the extra code point
    // appendUtf8 may have left behind the text. It can land at index kMaxLayoutCodePoints, so the
    // job's array needs one slot more than that.
    void finish(const char* entity) {
        job_.text[job_.length] = 0;
        if (cut_)
            log(kModule, LogWarning, "Text of '%s' is longer than %u characters; the rest is dropped", entity,
                kMaxLayoutCodePoints);
    }

private:
    TextLayoutJob& job_;
    bool cut_ = false;
};

}  // namespace

// Listening starts at construction, before there is a state. Changes made before registration
// therefore reach onPropertiesChanged too, which still notes what a script wrote and then stops at
// the null state.
TextDataComponent::TextDataComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {
    getMutableProperties().addListener(this, &TextDataComponent::onPropertiesChanged);
}

TextDataComponent::~TextDataComponent() {
    // A component is unregistered before it is deleted; this only guards against a leak.
    delete state_;
}

uint32_t TextDataComponent::typeId() {
    return kTextDataType;
}

void TextDataComponent::registerType(ComponentManager& manager) {
    manager.beginType("TextDataComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&TextDataComponent::create);
    // The properties are added in the order of PropertyIndex, from "asset" at 0 to "text-color" at
    // 12. All reads go through those numbers, so a property inserted here needs the same place in
    // the enum. The three user texts must also stay next to each other, since chooseText counts up
    // from the first.
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addAssetRef("asset", HashId(), static_cast<int32_t>(kTextAssetType.id));
    properties->addHashId("asset-entry-id", HashId(), kRuntimePropertyFlags);
    properties->addString("text", "", kRuntimePropertyFlags);
    properties->addString("user-text0", "", kRuntimePropertyFlags);
    properties->addString("user-text1", "", kRuntimePropertyFlags);
    properties->addString("user-text2", "", kRuntimePropertyFlags);
    properties->addFloat("font-height", 16.0f);
    // Zero means no wrapping: startLayout sets the job's wrap flag only for a width other than 0.
    properties->addUInt("text-max-width", 0);
    properties->addEnum("text-alignment", kAlignmentNames, TextAlignLeft);
    properties->addFloat("glow-width", 0.0f);
    properties->addFloat("glow-height", 0.0f);
    properties->addFloat("glow-intensity", 0.0f);
    properties->addVector4("text-color", Vector4{1.0f, 1.0f, 1.0f, 1.0f});
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* TextDataComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new TextDataComponent(entity, instanceId, instanceName);
}

// Ends in one of three ways: without ticks when the font or drawable is missing, waiting for a
// table that assetLoaded will announce, or announced at once when there is no table to wait for.
void TextDataComponent::onRegister() {
    setRegistered();
    // Covers a registration that follows another without onUnregister between them; deleting null
    // does nothing.
    delete state_;
    state_ = new TextDataState();

    Entity* entity = getEntity();
    state_->fontComponent = static_cast<FontAssetComponent*>(entity->getComponentInheritedFrom(FontAssetComponent::typeId()));
    state_->renderableComponent = entity->getComponentInheritedFrom(kRenderableType);
    // The font is looked at first, so when both components are missing only the font's type is
    // named.
    const uint32_t missing = state_->fontComponent == nullptr         ? FontAssetComponent::typeId()
                             : state_->renderableComponent == nullptr ? kRenderableType.id
                                                                      : 0;
    if (missing != 0) {
        char message[128];
        std::snprintf(message, sizeof(message), "Component type '%s' requested for entity '%s'",
                      typeIdName(missing).c_str(), getEntityName());
        logError(message);
        // The state stays, but with layingOut false and no ticks registered: texts can still be
        // set and mark it dirty, yet no layout starts and a changed "asset" orders nothing.
        return;
    }
    registerTicks(kLayoutTickPriority, TickPreTick, &TextDataComponent::onPreTick);
    registerTicks(kFinishTickPriority, TickPostTick, &TextDataComponent::onPostTick);
    // Set before the order is placed, because place can deliver and announce before it returns. A
    // listener that changes "asset" at that moment then already gets to orderTable.
    state_->layingOut = true;

    // A hash of 0 means that the property names no table.
    const HashId& reference = getProperties().value(AssetProperty).hashId();
    if (reference.hash != 0) {
        if (Collective* collective = collectiveOf(*this); collective != nullptr) {
            // A table that is already there arrives before this returns.
            order_.place(*collective, kTextAssetType, assetKeyOf(reference), this);
            return;
        }
    }
    // Reached without a table name or without a collective. The announced flag is set before the
    // listeners run, so a table ordered by one of them does not announce a second time.
    state_->dirty = true;
    state_->announced = true;
    notifyListeners(componentDataLoadedId().id, componentDataLoadedId().name.text);
}

// The running layout is cancelled before the state is deleted, because the completion of a
// finished job writes through the component's state_.
void TextDataComponent::onUnregister() {
    // Also called for a component that never registered: only what exists is let go.
    if (state_ != nullptr && state_->pendingLayout != nullptr) {
        // The cancelled job's completion frees its results and never touches the component.
        if (TaskManager* tasks = getCoreTaskManager(); tasks != nullptr) tasks->cancel(state_->pendingLayout);
        state_->pendingLayout = nullptr;
    }
    if (state_ != nullptr && state_->textAsset != nullptr) {
        state_->textAsset->release();
        state_->textAsset = nullptr;
    }
    // The order belongs to the component and not to the state, so it is withdrawn even when there
    // is no state.
    order_.withdraw(collectiveOf(*this), kTextAssetType, this);
    delete state_;
    state_ = nullptr;
    unregisterTicks();
}

// The order is marked delivered before anything is tested, so order_ is brought up to date for a
// failed load as well.
void TextDataComponent::assetLoaded(AssetOrder& order) {
    order_.delivered(order, kTextAssetType);
    if (!order.succeeded() || order.asset() == nullptr || state_ == nullptr) return;
    // The state holds one reference at a time: the old table's is given back before the one taken
    // from the order replaces it.
    if (state_->textAsset != nullptr) state_->textAsset->release();
    state_->textAsset = static_cast<TextAsset*>(assetCast(order.takeAsset(), kTextAssetType));
    state_->dirty = true;
    // ready falls whenever dirty is set for a new text, so isTextReady does not vouch for an image
    // of the old one.
    state_->ready = false;
    reportTableNotes();
    // A table ordered again for a new "asset" changes the text, not the component's readiness.
    announceLoadedOnce();
}

void TextDataComponent::announceLoadedOnce() {
    if (state_->announced) return;
    // Set before the call, so that a listener which leads back here finds the announcement already
    // made.
    state_->announced = true;
    notifyListeners(componentDataLoadedId().id, componentDataLoadedId().name.text);
}

// Needs a state with a table in it; assetLoaded calls it right after storing one.
void TextDataComponent::reportTableNotes() const {
    // The mistakes are the file's: each is said once, whichever label meets the table first.
    VellContext* engine = getContext();
    const SceneServices* services = engine != nullptr ? engine->getSceneServices() : nullptr;
    ReportOnce* once = services != nullptr ? services->readerReports : nullptr;
    const std::string file = state_->textAsset->sourceFile(AssetFileText);
    for (const std::string& note : state_->textAsset->table().notes()) {
        // Without scene services there is no record of what was said, and each note is logged
        // every time a table arrives.
        if (once != nullptr && !once->first(ReportPlace(kModule).file(file.c_str()).item(note.c_str()))) continue;
        log(kModule, LogWarning, "The text table %s %s", file.c_str(), note.c_str());
    }
}

// Asks for the script line only when the type is missing. Outside a script call the answer is
// false even for a missing type, and the order is placed as usual.
bool TextDataComponent::noTextTypeAtScriptLine(const Collective& collective) const {
    char where[kLogLineSize / 4];
    if (collective.hasAssetType(kTextAssetType) || !findRequestPlace(where, sizeof(where))) return false;
    VellContext* engine = getContext();
    const SceneServices* services = engine != nullptr ? engine->getSceneServices() : nullptr;
    ReportOnce* once = services != nullptr ? services->readerReports : nullptr;
    if (once == nullptr || once->first(ReportPlace(kModule).scriptLine(where).property("asset")))
        log(kModule, LogError,
            "%s: the label '%s': Asset-type not defined: Text: the assets config lists no such type, so no text table "
            "is loaded and the \"text\" property is shown",
            where, getEntityName());
    // True also when the line was reported before: the report is made once, but the order is left
    // out each time.
    return true;
}

// Called only with a state. The old order and table go before the new order is placed, since place
// may deliver at once and the new table must not be the one released here.
void TextDataComponent::orderTable() {
    // The table of the old name goes at once: until the new one arrives the "text" property shows.
    order_.withdraw(collectiveOf(*this), kTextAssetType, this);
    if (state_->textAsset != nullptr) state_->textAsset->release();
    state_->textAsset = nullptr;
    state_->dirty = true;
    state_->ready = false;
    const HashId& reference = getProperties().value(AssetProperty).hashId();
    Collective* collective = collectiveOf(*this);
    // An empty name, no collective or a missing asset type reported at a script line all lead past
    // the order to the announcement below.
    if (reference.hash != 0 && collective != nullptr && !noTextTypeAtScriptLine(*collective)) {
        order_.place(*collective, kTextAssetType, assetKeyOf(reference), this);
        return;
    }
    // The first table was withdrawn before it arrived and no other comes: the label has its data.
    announceLoadedOnce();
}

bool TextDataComponent::isTextReady() const {
    return state_ != nullptr && state_->ready;
}

// The text is kept apart from the "text" property and wins over it in chooseText. It is not used
// while a table is present and "asset-entry-id" is set.
void TextDataComponent::setTextPtr(const uint32_t* text) {
    if (text == nullptr || state_ == nullptr) return;
    uint32_t length = 0;
    // The terminator is tested before the bound, so the loop can stop at index
    // kMaxLayoutCodePoints with that element read but not copied. A text of exactly that length
    // has its 0 there and gives no warning; a longer one has another character there and does.
    while (text[length] != 0 && length < kMaxLayoutCodePoints) {
        state_->directText[length] = text[length];
        ++length;
    }
    if (text[length] != 0)
        log(kModule, LogWarning, "Text set on '%s' is longer than %u characters; the rest is dropped",
            getEntityName(), kMaxLayoutCodePoints);
    state_->directText[length] = 0;
    // A length of 0 is what sends chooseText back to the "text" property.
    state_->directLength = length;
    state_->dirty = true;
    state_->ready = false;
}

void TextDataComponent::layOutAgain() {
    if (state_ == nullptr) return;
    state_->dirty = true;
    state_->ready = false;
}

bool TextDataComponent::hasTextBitmap() const {
    return state_ != nullptr && state_->textImage.hasPixels();
}

// Without a state the reference is to one static bitmap shared by all such calls. Otherwise it is
// the state's own image, so it must not be kept past onUnregister, which deletes the state.
Bitmap& TextDataComponent::getTextBitmap() {
    static Bitmap none;
    return state_ != nullptr ? state_->textImage : none;
}

void TextDataComponent::releaseTextBitmap() {
    // ready is left as it is, so a label can be ready and yet have no bitmap once its image has
    // been released.
    if (state_ != nullptr) state_->textImage.clear();
}

const TextMetrics& TextDataComponent::getTextMetrics() const {
    static const TextMetrics none;
    return state_ != nullptr ? state_->metrics : none;
}

float TextDataComponent::getLayoutScale() const {
    // Before the first layout there is no density to compare with.
    if (state_ == nullptr || !(state_->layoutDensity > 0.0f)) return 1.0f;
    // A layout made at density 2 stores 144 dots per inch; at density 3 the factor is 216 / 144 =
    // 1.5. If the job was brought down to 72 dots per inch at density 2, the factor is 2, which
    // makes up for the smaller picture.
    return getPixelDensity() * 72.0f / state_->layoutDensity;
}

namespace {

// The TextJobCut bit of a setting that is cut to a bound, 0 for any other property.
uint32_t cutBitOf(uint8_t index) {
    switch (index) {
    case TextDataComponent::FontHeightProperty:
        return TextCutFontHeight;
    case TextDataComponent::GlowWidthProperty:
        return TextCutGlowWidth;
    case TextDataComponent::GlowHeightProperty:
        return TextCutGlowHeight;
    // Zero lets onPropertiesChanged pass over the property without looking for a script line.
    default:
        return 0;
    }
}

}  // namespace

// Meant for the properties cutBitOf knows: whatever is not the font height is measured against the
// glow bound.
void TextDataComponent::reportScriptCut(const char* where, uint8_t index) {
    const PropertyContainer& properties = getProperties();
    const float value = properties.value(index).floatValue;
    const bool font = index == FontHeightProperty;
    const float bound = font ? kMaxTextFontHeight : kMaxTextGlowPoints;
    // A value equal to the bound is not cut. Written as a negation, the test also leaves here for
    // a NaN.
    if (!(value > bound)) return;
    VellContext* engine = getContext();
    const SceneServices* services = engine != nullptr ? engine->getSceneServices() : nullptr;
    ReportOnce* once = services != nullptr ? services->readerReports : nullptr;
    const char* name = properties.name(index);
    if (once != nullptr && !once->first(ReportPlace(kModule).scriptLine(where).property(name))) return;
    log(kModule, LogWarning, "%s: the label '%s': \"%s\" of %g points is more than a text is laid out %s: taken as %g",
        where, getEntityName(), name, double(value), font ? "at" : "with", double(bound));
}

// First notes what a script wrote, which needs no state, then orders a table or marks the text for
// a new layout.
void TextDataComponent::onPropertiesChanged(void* user, const uint8_t* indices, uint32_t count) {
    auto* self = static_cast<TextDataComponent*>(user);
    // A value written while a script call runs is the script's: a cut is named at its line now.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t bit = cutBitOf(indices[i]);
        char where[kLogLineSize / 4];
        if (bit == 0 || !findRequestPlace(where, sizeof(where))) continue;
        // Set even when the value is within its bound. The bit sits in the component and not in
        // the state, so it outlasts unregistering.
        self->scriptWritten_ |= bit;
        self->reportScriptCut(where, indices[i]);
    }
    TextDataState* state = self->state_;
    if (state == nullptr) return;
    // A new "asset" orders its table once the component lays out at all (it found its font and
    // drawable); before that, registration orders whatever the property names then.
    if (state->layingOut && std::find(indices, indices + count, AssetProperty) != indices + count) {
        self->orderTable();
        // orderTable has already set dirty and cleared ready, so the other indices have nothing to
        // add.
        return;
    }
    if (state->dirty) return;
    for (uint32_t i = 0; i < count; ++i) {
        if (changesLayout(indices[i])) {
            // A layout that is already running is not touched here; onPostTick sees the flag,
            // cancels it and starts another.
            state->dirty = true;
            state->ready = false;
            return;
        }
    }
}

void TextDataComponent::onPreTick(void* component, const TickEvent*) {
    auto* self = static_cast<TextDataComponent*>(component);
    // A label whose text has not changed costs no more than this test in a frame.
    if (self->state_ == nullptr || !self->state_->dirty) return;
    self->startLayout();
    // It runs beside the steps; postTick takes its result.
    if (TaskManager* tasks = self->getCoreTaskManager(); tasks != nullptr) tasks->wake();
}

void TextDataComponent::onPostTick(void* component, const TickEvent*) {
    auto* self = static_cast<TextDataComponent*>(component);
    TextDataState* state = self->state_;
    TaskManager* tasks = self->getCoreTaskManager();
    if (state == nullptr || tasks == nullptr) return;
    // A text changed since preTick makes the running layout stale: the new one is made now.
    if (state->dirty && state->pendingLayout != nullptr) {
        tasks->cancel(state->pendingLayout);
        // Must be cleared by hand: onLayoutDone clears it only for a finished job, and startLayout
        // returns early while it is set.
        state->pendingLayout = nullptr;
    }
    // Also gives a second chance in the same frame to a layout that could not start at preTick,
    // for instance because the font face was not there yet.
    if (state->dirty) self->startLayout();
    // The completion takes the result into the state (the state stays: only unregistering frees it).
    if (state->pendingLayout != nullptr) tasks->finish(state->pendingLayout);
}

// The sources are tried in a fixed order: the table's entry, then the direct text, then the "text"
// property. An id set while no table is present does not count, so the direct text or the property
// shows until the table arrives.
void TextDataComponent::chooseText(TextLayoutJob& job) const {
    const PropertyContainer& properties = getProperties();
    JobText text(job);
    const HashId& entryId = properties.value(AssetEntryIdProperty).hashId();
    const LocalizedText* entry =
        state_->textAsset != nullptr && entryId.hash != 0 ? state_->textAsset->findText(entryId) : nullptr;
    if (entry != nullptr) {
        // Each "%s" takes the next user text; a fourth one, and a "%" before anything else or at
        // the end, stay as written.
        const uint32_t length = std::min(entry->length, kMaxTextCodePoints - 1);
        uint32_t used = 0;
        for (uint32_t i = 0; i < length; ++i) {
            const uint32_t c = entry->codePoints[i];
            // With user texts "3" and "10", the entry "%s of %s" becomes "3 of 10". The index
            // steps over the "s" as well, and used selects properties 3, 4 and 5 in turn. A "%s"
            // inside a user text is not replaced, because that text goes straight into the job.
            if (c == '%' && i + 1 < length && entry->codePoints[i + 1] == 's' && used < kTextUserTextCount) {
                text.appendUtf8(properties.value(UserText0Property + used).string());
                ++used;
                ++i;
                continue;
            }
            text.append(c);
        }
    } else if (state_->textAsset != nullptr && entryId.hash != 0) {
        // An id the table lacks goes to the "text" property even when a script has set a direct
        // text.
        reportMissingEntry(entryId);
        text.appendUtf8(properties.value(TextProperty).string());
    } else if (state_->directLength != 0) {
        for (uint32_t i = 0; i < state_->directLength; ++i) text.append(state_->directText[i]);
    } else {
        text.appendUtf8(properties.value(TextProperty).string());
    }
    text.finish(getEntityName());
}

// Shows the id by its text when it carries one, and otherwise by its hash, as in "#123".
void TextDataComponent::reportMissingEntry(const HashId& entryId) const {
    char id[64];
    if (entryId.text[0] != '\0')
        std::snprintf(id, sizeof(id), "%s", entryId.text);
    else
        std::snprintf(id, sizeof(id), "#%u", entryId.hash);
    const std::string file = state_->textAsset->sourceFile(AssetFileText);
    // The key joins file and id, so the same id missing from another table is reported again.
    reportAtComponentItem(*this, "asset-entry-id", (file + " " + id).c_str(), kModule, LogWarning,
                          "the text table %s has no entry \"%s\": the \"text\" property is shown instead",
                          file.c_str(), id);
}

void TextDataComponent::startLayout() {
    FontFaceAsset* face = state_->fontComponent != nullptr ? state_->fontComponent->getFontFace() : nullptr;
    // dirty stays set on this return, so each later tick tries again until the font component has
    // a face.
    if (face == nullptr) return;
    if (state_->pendingLayout != nullptr) return;
    TaskManager* tasks = getCoreTaskManager();
    if (tasks == nullptr) return;

    Task* task = tasks->createTask(sizeof(TextLayoutJob), &TextDataComponent::layoutTask,
                                   &TextDataComponent::onLayoutDone);
    // The task gives only raw memory, so the job is built in place here and onLayoutDone has to
    // call its destructor.
    auto* job = new (TaskManager::taskData(task)) TextLayoutJob();
    state_->pendingLayout = task;
    chooseText(*job);

    const PropertyContainer& properties = getProperties();
    const float density = getPixelDensity();
    job->component = this;
    // The job holds its own reference, because the worker reads the face while the component may
    // let go of it or be unregistered. onLayoutDone gives it back for every final state.
    face->retain();
    job->fontFace = face;
    // Up to the next whole pixel, within the job's range.
    const double wrapWidth = std::ceil(double(properties.value(TextMaxWidthProperty).uintValue) * double(density));
    // A width of 33 at density 1.5 is 49.5 pixels and becomes 50. The limit is applied before the
    // cast, since converting a double outside the range of int32_t is undefined; zero, negative
    // and NaN results all become 0, which means no wrapping.
    job->wrapWidth = wrapWidth > 0.0 ? static_cast<int32_t>(std::min(wrapWidth, double(INT32_MAX))) : 0;
    job->wrap = job->wrapWidth != 0;
    job->fontHeight = properties.value(FontHeightProperty).floatValue;
    // At 72 points to the inch, one point covers density pixels. The font height therefore goes
    // into the job in points, while the glow sizes below are multiplied into pixels here.
    job->dotsPerInch = 72.0f * density;
    job->alignment = static_cast<int32_t>(properties.value(TextAlignmentProperty).uintValue);
    job->glowWidth = properties.value(GlowWidthProperty).floatValue * density;
    job->glowHeight = properties.value(GlowHeightProperty).floatValue * density;
    job->glowIntensity = properties.value(GlowIntensityProperty).floatValue;
    const Vector4& colour = properties.value(TextColorProperty).vector4;
    job->colour[0] = colour.x;
    job->colour[1] = colour.y;
    job->colour[2] = colour.z;
    job->colour[3] = colour.w;
    // Comes after all the settings are filled in, so that the bounds apply to their final values,
    // and before submit, after which the job belongs to the worker.
    reportCuts(boundTextJob(*job), density);

    // Cleared before the job is handed over: a change from here on sets it again, which is how
    // onPostTick knows that the running layout is stale.
    state_->dirty = false;
    tasks->submit(task);
}

// The messages show the property values and not the job's, since the job already holds the bounded
// ones.
void TextDataComponent::reportCuts(uint32_t cut, float density) const {
    const PropertyContainer& properties = getProperties();
    // A value a script wrote was named at its line as it was written.
    cut &= ~scriptWritten_;
    if ((cut & TextCutFontHeight) != 0)
        reportAtComponent(*this, "font-height", kModule, LogWarning,
                          "%g points is more than a text is laid out at: taken as %g",
                          double(properties.value(FontHeightProperty).floatValue), double(kMaxTextFontHeight));
    const std::pair<uint32_t, uint8_t> glows[] = {{TextCutGlowWidth, GlowWidthProperty},
                                                  {TextCutGlowHeight, GlowHeightProperty}};
    for (const auto& [bit, index] : glows) {
        if ((cut & bit) == 0) continue;
        reportAtComponent(*this, index == GlowWidthProperty ? "glow-width" : "glow-height", kModule, LogWarning,
                          "a glow of %g points is more than a text is laid out with: taken as %g",
                          double(properties.value(index).floatValue), double(kMaxTextGlowPoints));
    }
    // This bit is never masked by scriptWritten_, which only collects font height and glow bits.
    if ((cut & TextCutDotsPerInch) == 0) return;
    // The screen's, not the label's: said once for every label.
    VellContext* engine = getContext();
    const SceneServices* services = engine != nullptr ? engine->getSceneServices() : nullptr;
    ReportOnce* once = services != nullptr ? services->readerReports : nullptr;
    if (once != nullptr && !once->first(ReportPlace(kModule).item("pixel density"))) return;
    // The bound is kept in dots per inch, so it is divided by 72 to be shown as a density like the
    // screen's.
    log(kModule, LogWarning,
        "The screen's pixel density of %g is more than texts are laid out at: they are laid out at %g",
        double(density), double(kMaxTextDotsPerInch / 72.0f));
}

// Collects the characters not yet reported for this font into one message. It reads the job's font
// face, so it has to run before onLayoutDone releases it.
void TextDataComponent::reportMissingGlyphs(const TextLayoutJob& job) const {
    // Each character once for each font, whichever text meets it first.
    VellContext* engine = getContext();
    const SceneServices* services = engine != nullptr ? engine->getSceneServices() : nullptr;
    ReportOnce* once = services != nullptr ? services->readerReports : nullptr;
    std::string characters;
    for (uint32_t i = 0; i < job.missingGlyphCount; ++i) {
        const uint32_t c = job.missingGlyphs[i];
        char code[16];
        std::snprintf(code, sizeof(code), "U+%04X", c);
        if (once != nullptr && !once->first(ReportPlace(kModule).file(job.fontFace->name()).item(code))) continue;
        if (!characters.empty()) characters += ", ";
        // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so they appear by code
        // alone. Others show both, as in 'A' (U+0041); the code has at least four digits and more
        // where needed.
        if (c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) {
            characters += '\'';
            utf8::unchecked::append(c, std::back_inserter(characters));
            characters += "' (" + std::string(code) + ")";
        } else {
            characters += code;
        }
    }
    if (characters.empty()) return;
    // Characters met for the first time: the report about them is new too.
    const std::string font = job.fontFace->sourceFile(AssetFileBinary);
    reportAtComponentItem(*this, nullptr, (font + " " + characters).c_str(), kModule, LogWarning,
                          "the font %s has no glyph for %s: its mark for a missing glyph is drawn instead",
                          font.c_str(), characters.c_str());
}

// A glow in either direction selects the glow bound for the message. The asked values are those
// before the reduction, and the lowered dots per inch reach the state as layoutDensity, so
// getLayoutScale can make up the difference.
void TextDataComponent::reportPictureCut(const TextLayoutJob& job) const {
    reportAtComponentItem(*this, nullptr, "picture", kModule, LogWarning,
                          "its picture of %lld x %lld pixels is more than a label is laid out with (%llu pixels%s): "
                          "it is laid out at %g dots per inch instead of %g, at its size on screen",
                          static_cast<long long>(job.askedWidth), static_cast<long long>(job.askedHeight),
                          static_cast<unsigned long long>(job.glowWidth > 0.0f || job.glowHeight > 0.0f
                                                              ? kMaxTextGlowPicturePixels
                                                              : kMaxTextPicturePixels),
                          job.glowWidth > 0.0f || job.glowHeight > 0.0f ? " with a glow" : "",
                          double(job.dotsPerInch), double(job.askedDotsPerInch));
}

void TextDataComponent::layoutTask(void* data, Task*) {
    layoutTextJob(*static_cast<TextLayoutJob*>(data));
}

// Runs for cancelled jobs too, so the component pointer is followed only behind a test for
// TaskDone. The reports come first because they read the font face, which is released right after
// them.
void TextDataComponent::onLayoutDone(void* data, Task*, uint32_t finalState) {
    auto* job = static_cast<TextLayoutJob*>(data);
    if (finalState == TaskDone && job->missingGlyphCount != 0 && job->fontFace != nullptr)
        static_cast<TextDataComponent*>(job->component)->reportMissingGlyphs(*job);
    if (finalState == TaskDone && (job->cut & TextCutPicture) != 0)
        static_cast<TextDataComponent*>(job->component)->reportPictureCut(*job);
    if (job->fontFace != nullptr) job->fontFace->release();
    job->fontFace = nullptr;
    // A cancelled job's component may be gone: its results are simply dropped.
    if (finalState == TaskDone) {
        // Not tested for null: onUnregister cancels a pending layout before it deletes the state,
        // so a job that ends as done still has its state.
        TextDataState* state = static_cast<TextDataComponent*>(job->component)->state_;
        state->pendingLayout = nullptr;
        state->metrics = job->metrics;
        // Taken from the job and not from the screen, so it is the resolution the image was really
        // made at, after any bound.
        state->layoutDensity = job->dotsPerInch;
        state->textImage = std::move(job->resultImage);
        state->ready = true;
    }
    // Ends the job built in place by startLayout, in every final state; what it still owns, such
    // as an image nobody took, goes with it.
    job->~TextLayoutJob();
}

}  // namespace vell
