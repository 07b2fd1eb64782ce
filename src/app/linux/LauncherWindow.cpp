/*
 * Opens a small SDL window with an OpenGL context and has Dear ImGui draw the controls for a
 * controller, which holds the choices. The entry function builds the controller, loads the stored
 * choices, creates the window and runs its loop until an action is pending. The loop alternates
 * between taking events and drawing frames, and drawing is also where clicks on controls are
 * answered. Events and drawing share the mouse fields and the pending action. Creation goes in
 * stages that the destructor undoes, whichever stage was reached.
 */
#include "app/linux/LauncherWindow.h"

#include "app/linux/ShellLimits.h"
#include "app/linux/StopSignals.h"
#include "core/ImageFiles.h"
#include "core/Log.h"
#include "core/Platform.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <string>

namespace vell {

namespace {

constexpr const char* kModule = "Launcher";
constexpr const char* kSplashImageName = "SplashImage.png";
// Frames drawn after each batch of events before the next is taken: a pop-up opened by a click
// is laid out, hidden, on its first frame and answers the mouse only after it has been drawn.
constexpr int32_t kSettleFrames = 3;

ImVec2 topLeft(const LauncherRect& rect) {
    return ImVec2(rect.x, rect.y);
}

}  // namespace

LauncherResult runLauncher(SystemDefaultDB& settings, const LauncherSetup& setup) {
    LauncherController controller(settings, setup);
    controller.loadLauncherConfig();
    std::unique_ptr<LauncherWindow> window = LauncherWindow::create(controller);
    // The stored choices are already loaded here, so a failure reports those and saves nothing.
    if (window == nullptr) return LauncherResult{LauncherOutcome::Failed, controller.choices()};
    LauncherOutcome outcome = window->run();
    // Destroyed before returning, so that the launcher's window, context and hold on SDL's video
    // are gone by the time the caller goes on. The choices live in the controller and are still
    // there for the next line.
    window.reset();
    return LauncherResult{outcome, controller.choices()};
}

// Each stage is recorded in a member as soon as it succeeds. A failure just returns null: the
// half-built window is destroyed on the way out, and its destructor takes down the recorded stages
// and no others.
std::unique_ptr<LauncherWindow> LauncherWindow::create(LauncherController& controller) {
    std::unique_ptr<LauncherWindow> window(new LauncherWindow(controller));
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log(kModule, LogError, "Cannot start SDL's video: %s", SDL_GetError());
        return nullptr;
    }
    window->videoStarted_ = true;

    // Attributes persist in SDL between windows; resetting first keeps earlier settings out of
    // this context.
    SDL_GL_ResetAttributes();
    // The OpenGL2 backend draws with the fixed-function pipeline, which a core profile does not
    // have.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    std::string title = controller.windowTitle();
    // Hidden until run() has drawn the first frames, so the player does not see an empty window.
    window->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       launcher_layout::kWindowWidth, launcher_layout::kWindowHeight,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window->window_ == nullptr) {
        log(kModule, LogError, "Cannot open the launcher window: %s", SDL_GetError());
        return nullptr;
    }
    window->glContext_ = SDL_GL_CreateContext(window->window_);
    if (window->glContext_ == nullptr) {
        log(kModule, LogError, "Cannot create the launcher's GL context: %s", SDL_GetError());
        return nullptr;
    }
    SDL_GL_MakeCurrent(window->window_, window->glContext_);
    // Asks for a swap on each vertical refresh, which paces the frames run() draws in a row.
    SDL_GL_SetSwapInterval(1);

    // Without multisampled frame buffers the query is refused and the count stays 0.
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Each call takes one recorded error, so the loop empties them all and a refused query does
    // not show up in a later check.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Until this call the anti-aliasing list has just its first item, so it has to come before the
    // pop-up can be opened.
    controller.refreshAntialiasingConfigs(maxSamples);

    IMGUI_CHECKVERSION();
    window->imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without these names Dear ImGui writes no layout or log file into the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    // The ImGui window fills the whole native window, so it goes without padding, rounding or
    // border of its own.
    style.WindowPadding = ImVec2(0.0f, 0.0f);
    style.WindowRounding = 0.0f;
    style.WindowBorderSize = 0.0f;
    style.FrameRounding = 4.0f;
    style.FrameBorderSize = 1.0f;
    // Every control is kControlHeight high: the default font's 13 pixels and the padding.
    style.FramePadding.y = (launcher_layout::kControlHeight - 13.0f) / 2.0f;
    if (!ImGui_ImplSDL2_InitForOpenGL(window->window_, window->glContext_)) {
        log(kModule, LogError, "Cannot set up Dear ImGui's SDL2 backend");
        return nullptr;
    }
    window->platformBackend_ = true;
    if (!ImGui_ImplOpenGL2_Init()) {
        log(kModule, LogError, "Cannot set up Dear ImGui's OpenGL2 backend");
        return nullptr;
    }
    window->rendererBackend_ = true;
    // Needs the GL context made current above. Its failure does not fail the creation: the
    // launcher then runs without an image.
    window->loadSplashImage();
    return window;
}

LauncherWindow::~LauncherWindow() {
    // Deleting the texture and shutting down the renderer backend are GL calls and need this
    // context current. The backends keep their state with the ImGui context, so they go before it,
    // and the GL context goes before the window it was made for.
    if (glContext_ != nullptr) SDL_GL_MakeCurrent(window_, glContext_);
    if (splashTexture_ != 0) glDeleteTextures(1, &splashTexture_);
    if (rendererBackend_) ImGui_ImplOpenGL2_Shutdown();
    if (platformBackend_) ImGui_ImplSDL2_Shutdown();
    if (imgui_ != nullptr) ImGui::DestroyContext(imgui_);
    if (glContext_ != nullptr) {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(glContext_);
    }
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    // The game's window asks for its own context attributes.
    if (videoStarted_) {
        SDL_GL_ResetAttributes();
        // Balances the one successful SDL_InitSubSystem; SDL counts these calls, so other users of
        // its video keep it running.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void LauncherWindow::loadSplashImage() {
    std::string path = controller_.setup().resourcesPath;
    // Adds the separator when it is missing: "res" gives "res/SplashImage.png". An empty folder
    // gives the bare file name, looked up in the working directory.
    if (!path.empty() && path.back() != '/') path += '/';
    path += kSplashImageName;
    // The image is optional: a game without one shows none.
    if (!pathExists(path.c_str())) return;
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t width = 0, height = 0;
    if (!loadImageFile(path.c_str(), pixels, width, height)) {
        log(kModule, LogWarning, "Cannot read the splash image %s", path.c_str());
        return;
    }
    // The decoder premultiplies alpha; Dear ImGui blends straight alpha.
    for (uint64_t i = 0; i < uint64_t(width) * height; ++i) {
        uint8_t* pixel = &pixels[i * 4];
        // Alpha 0 would divide by zero, and at 255 the two forms are equal, so both are left as
        // they are.
        if (pixel[3] == 0 || pixel[3] == 255) continue;
        // A premultiplied 64 at alpha 128 becomes 64 * 255 / 128 = 127. A colour larger than its
        // alpha, such as 200 at 100, would give 510 and is held at 255 so that it does not wrap in
        // the byte.
        for (int c = 0; c < 3; ++c) pixel[c] = uint8_t(std::min(255, pixel[c] * 255 / pixel[3]));
    }
    glGenTextures(1, &splashTexture_);
    glBindTexture(GL_TEXTURE_2D, splashTexture_);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete. Nearest sampling suits an image drawn at its own size.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.get());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Set together with the texture; drawControls() reads them when splashTexture_ is not 0.
    splashWidth_ = int32_t(width);
    splashHeight_ = int32_t(height);
}

// Draws and takes events in turn until action_ is set, by an event, by a control during drawing or
// by a stop signal. Each way out saves the choices, and the outcome tells the caller whether to
// start the game or end.
LauncherOutcome LauncherWindow::run() {
    // Two frames lay out every control before the window is shown, so that the first click on
    // it already finds them.
    drawFrame();
    drawFrame();
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    int32_t settle = kSettleFrames;
    while (action_ == Action::None) {
        // A stop signal closes the launcher: it is checked at each frame and, while no event
        // comes, every kLauncherStopCheckMs (a signal does not end SDL's wait).
        if (stopRequested()) {
            action_ = Action::Close;
            break;
        }
        // While settling, frames are drawn without looking at events. A batch of events is
        // followed by its own frame at the end of this pass and then by the three settling ones,
        // so four frames come before the next wait.
        if (settle > 0) {
            --settle;
        } else {
            // With a null event SDL leaves the event in the queue for the poll below. A timeout
            // returns 0 and goes back to the stop check without drawing, so an idle launcher does
            // not redraw.
            if (SDL_WaitEventTimeout(nullptr, kLauncherStopCheckMs) == 0) continue;
            SDL_Event event;
            while (action_ == Action::None && SDL_PollEvent(&event) != 0) {
                // Stops after a mouse button event, leaving the rest queued. Dear ImGui sees
                // buttons as a state per frame, so a press and a release taken together would
                // cancel out and the click would be lost.
                if (handleEvent(event)) break;
            }
            settle = kSettleFrames;
        }
        // An action set by an event ends the loop without another frame; one set inside
        // drawFrame() is seen by the loop condition.
        if (action_ == Action::None) drawFrame();
    }
    switch (action_) {
    case Action::StartGame:
        // The returned choices are not needed here, since runLauncher() asks the controller for
        // them afterwards; the call is made for its save.
        controller_.startGame();
        return LauncherOutcome::StartGame;
    case Action::SaveAndExit:
        controller_.exitWithoutStartingGame();
        return LauncherOutcome::Quit;
    case Action::Close:
    case Action::None:
        break;
    }
    // Closing the launcher keeps the choices and ends the application.
    controller_.saveLauncherConfig();
    return LauncherOutcome::Quit;
}

// Returns true when the event changed a button that Dear ImGui follows, which tells run() to draw
// before taking more. The backend is given the event first, whatever its type, for its own
// handling of keys and the like.
bool LauncherWindow::handleEvent(const SDL_Event& event) {
    ImGui_ImplSDL2_ProcessEvent(&event);
    switch (event.type) {
    case SDL_QUIT:
        action_ = Action::Close;
        return false;
    case SDL_WINDOWEVENT:
        // Events of other windows are ignored.
        if (event.window.windowID != SDL_GetWindowID(window_)) return false;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) action_ = Action::Close;
        // The last position is kept but no longer used: drawFrame() then reports no mouse, so no
        // control stays highlighted.
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) mouseInside_ = false;
        return false;
    case SDL_MOUSEMOTION:
        mouseX_ = float(event.motion.x);
        mouseY_ = float(event.motion.y);
        mouseInside_ = true;
        return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        mouseX_ = float(event.button.x);
        mouseY_ = float(event.button.y);
        mouseInside_ = true;
        // Maps to Dear ImGui's order of left, right, middle; SDL numbers the middle button before
        // the right one.
        int button = event.button.button == SDL_BUTTON_LEFT    ? 0
                     : event.button.button == SDL_BUTTON_RIGHT ? 1
                     : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                 : -1;
        // Other buttons have no place in mouseDown_, though their position has been taken above.
        if (button < 0) return false;
        mouseDown_[button] = event.type == SDL_MOUSEBUTTONDOWN;
        return true;
    }
    default:
        return false;
    }
}

// Draws one whole frame: input, controls, then the GL output. The mouse fields have to be set
// after the SDL backend's new frame, which writes the same fields, and before ImGui::NewFrame(),
// which works out clicks and hovering from them.
void LauncherWindow::drawFrame() {
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The backend reads the mouse as it is now; the events' own positions and buttons keep a
    // quick click (press, release and a move on within one batch) where it happened.
    ImGuiIO& io = ImGui::GetIO();
    // Dear ImGui takes a position of -FLT_MAX as no mouse at all.
    io.MousePos = mouseInside_ ? ImVec2(mouseX_, mouseY_) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int button = 0; button < 3; ++button) io.MouseDown[button] = mouseDown_[button];
    ImGui::NewFrame();
    drawControls();
    ImGui::Render();

    int width = 0, height = 0;
    // The viewport is in pixels, which can differ from the window's size in points.
    SDL_GL_GetDrawableSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    const float grey = launcher_layout::kBackgroundGrey;
    glClearColor(grey, grey, grey, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window_);
}

// Describes the controls afresh each frame and acts on them in the same pass: a button call
// returns true in the frame it is clicked. Picks go straight to the controller, while the two
// bottom buttons leave their action for run() to carry out.
void LauncherWindow::drawControls() {
    using namespace launcher_layout;
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(float(kWindowWidth), float(kWindowHeight)));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus);

    // The splash image at its own size, centred in its frame and cut to it.
    if (splashTexture_ != 0) {
        ImDrawList* drawList = ImGui::GetWindowDrawList();
        ImVec2 frameMin(kSplashImage.x, kSplashImage.y);
        ImVec2 frameMax(kSplashImage.x + kSplashImage.width, kSplashImage.y + kSplashImage.height);
        // Halving as integers keeps the image on whole pixels when the frame's centre, 108 by 108,
        // is one: a width of 201 starts at 108 - 100 = 8.
        ImVec2 imageMin(kSplashImage.centreX() - float(splashWidth_ / 2),
                        kSplashImage.centreY() - float(splashHeight_ / 2));
        ImVec2 imageMax(imageMin.x + float(splashWidth_), imageMin.y + float(splashHeight_));
        // A larger image is cut: one 300 wide spans -42 to 258 and shows from 8 to 208.
        drawList->PushClipRect(frameMin, frameMax, true);
        // The OpenGL2 backend expects the texture's GL name in the ImTextureID.
        drawList->AddImage(reinterpret_cast<ImTextureID>(uintptr_t(splashTexture_)), imageMin, imageMax);
        drawList->PopClipRect();
    }

    const LauncherSetup& setup = controller_.setup();
    // A game that names no web site has no entry for it.
    if (!setup.webSiteUrl.empty()) {
        ImGui::SetCursorPos(topLeft(kWebSite));
        // Dear ImGui does not show what follows "##" but uses it for the control's identity, so a
        // button with an empty title still has one.
        std::string webSiteLabel = setup.webSiteTitle + "##website";
        if (ImGui::Button(webSiteLabel.c_str(), ImVec2(kWebSite.width, kWebSite.height))) controller_.openWebsite();
    }

    for (uint32_t i = 0; i < kLauncherPopUpCount; ++i) {
        LauncherPopUp popUp = LauncherPopUp(i);
        LauncherRect rect = popUpRect(popUp);
        // The pop-ups share the label "##popup"; the pushed index tells them apart, or opening one
        // would act on all of them.
        ImGui::PushID(int(i));
        ImGui::SetCursorPos(topLeft(rect));
        ImGui::SetNextItemWidth(rect.width);
        ImGui::BeginDisabled(!controller_.isEnabled(popUp));
        // Taken before the list is handled, so a pick shows in the closed pop-up from the next
        // frame, one of the settling frames.
        std::string shown = controller_.selectionText(popUp);
        if (ImGui::BeginCombo("##popup", shown.c_str())) {
            std::vector<std::string> items = controller_.items(popUp);
            uint32_t selected = controller_.selection(popUp);
            for (uint32_t index = 0; index < items.size(); ++index) {
                if (ImGui::Selectable(items[index].c_str(), index == selected)) controller_.select(popUp, index);
                // Puts the focus on the current choice when the list opens. A stored anti-aliasing
                // index beyond this display's list matches no item, and none is marked.
                if (index == selected) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }

    ImGui::SetCursorPos(topLeft(kSaveAndExit));
    if (ImGui::Button("Save & Exit", ImVec2(kSaveAndExit.width, kSaveAndExit.height))) action_ = Action::SaveAndExit;

    // "Start game" is the default button: Return starts the game too while no pop-up is open.
    ImGui::SetCursorPos(topLeft(kStartGame));
    // Marks the default button by giving it the hovered colour at rest. The push has to be matched
    // by the pop below, or later controls would take the colour too.
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonHovered));
    if (ImGui::Button("Start game", ImVec2(kStartGame.width, kStartGame.height))) action_ = Action::StartGame;
    ImGui::PopStyleColor();
    bool popUpOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // The false turns off key repeat, so holding Return down counts as one press.
    if (!popUpOpen && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)))
        action_ = Action::StartGame;

    ImGui::End();
}

}  // namespace vell
