// Machine, device, user folders and URLs on Linux.

#include "core/Platform.h"

#include "core/Hash.h"
#include "core/Log.h"
#include "core/ReportOnce.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <malloc.h>
#include <net/if.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace vell {

namespace {

constexpr const char* kModule = "Platform";
constexpr uint32_t kHardwareAddressLength = 6;

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr)
        return found->pw_dir;
    return "/";
}

// A variable's value with a leading "~" expanded; empty when unset.
std::string folderVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return {};
    if (value[0] == '~' && (value[1] == '/' || value[1] == '\0')) return homeFolder() + (value + 1);
    return value;
}

// The folder as a path; one that does not fit is refused, named with where it came from.
FilePath folderPath(const std::string& folder, const char* what, const char* source) {
    return FilePath::fromOutside(folder.c_str(), (std::string("The ") + what + " from " + source).c_str());
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback under home.
// A relative one is ignored, as the base directory rules ask, and named once for each value.
std::string xdgFolder(const char* variable, const char* fallback, const char*& source) {
    std::string folder = folderVariable(variable);
    source = variable;
    if (!folder.empty() && folder[0] == '/') return folder;
    if (!folder.empty()) {
        static ReportOnce relativeFolders;
        if (relativeFolders.first(ReportPlace(kModule).item(variable).item(folder.c_str())))
            log(kModule, LogWarning, "%s is \"%s\", a relative path, and is ignored: ~/%s is used instead", variable,
                folder.c_str(), fallback);
    }
    source = "HOME";
    return homeFolder() + "/" + fallback;
}

// The game's folder name, set once at the start-up and read wherever a folder is formed.
std::mutex gFolderNameMutex;
std::string gFolderName = kGameFolderName;

// The game's folder in an XDG base folder.
FilePath gameFolder(const char* variable, const char* fallback, const char* what) {
    const char* source = nullptr;
    std::string folder = xdgFolder(variable, fallback, source);
    if (folder.back() != '/') folder += '/';
    return folderPath(folder + getGameFolderName(), what, source);
}

}  // namespace

uint32_t getMachineType() {
    return kMachineTypeDesktop;
}

uint32_t getDeviceId() {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return 0;
    uint32_t id = 0;
    for (ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        if (link->sll_halen != kHardwareAddressLength) continue;
        static const uint8_t kZero[kHardwareAddressLength] = {};
        if (std::memcmp(link->sll_addr, kZero, kHardwareAddressLength) == 0) continue;
        id = hashMurmur2(link->sll_addr, kHardwareAddressLength);
        break;
    }
    ::freeifaddrs(interfaces);
    return id;
}

void setBackgroundMusicAllowed(bool) {}

FilePath getDocumentsFolder() {
    const char* source = nullptr;
    const std::string folder = xdgFolder("XDG_DATA_HOME", ".local/share", source);
    return folderPath(folder, "data folder", source);
}

bool isSafeGameFolderName(const char* name) {
    // ASCII only, whatever the locale.
    auto alphanumeric = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (name == nullptr || !alphanumeric(name[0])) return false;
    size_t length = 0;
    for (const char* c = name; *c != '\0'; ++c, ++length)
        if (!(alphanumeric(*c) || *c == '.' || *c == '_' || *c == '-')) return false;
    return length <= kMaxGameFolderNameLength;
}

bool setGameFolderName(const char* name) {
    if (!isSafeGameFolderName(name)) return false;
    const std::lock_guard<std::mutex> lock(gFolderNameMutex);
    gFolderName = name;
    return true;
}

std::string getGameFolderName() {
    const std::lock_guard<std::mutex> lock(gFolderNameMutex);
    return gFolderName;
}

FilePath getGameDocumentFolder() {
    std::string override = folderVariable("VELL_DOCUMENTS_DIR");
    if (!override.empty()) return folderPath(override, "documents folder", "VELL_DOCUMENTS_DIR");
    return gameFolder("XDG_DATA_HOME", ".local/share", "documents folder");
}

FilePath getGameConfigFolder() {
    return gameFolder("XDG_CONFIG_HOME", ".config", "settings folder");
}

bool openURL(const char* url) {
    bool web = url != nullptr && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0);
    for (const char* c = url; web && *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) web = false;
    if (!web) {
        log(kModule, LogError, "Refusing to open URL: %s", url != nullptr ? url : "(null)");
        return false;
    }
    char program[] = "xdg-open";
    std::string argument(url);
    char* arguments[] = {program, argument.data(), nullptr};
    pid_t child = 0;
    int error = ::posix_spawnp(&child, program, nullptr, nullptr, arguments, environ);
    if (error != 0) {
        log(kModule, LogError, "Cannot open URL %s: %s", url, std::strerror(error));
        return false;
    }
    // Reap the opener when it ends so that it leaves no zombie behind.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void releaseFreeMemory() { malloc_trim(0); }

void* createAutoreleasePool() {
    return nullptr;
}

void releaseAutoreleasePool(void*) {}

}  // namespace vell
