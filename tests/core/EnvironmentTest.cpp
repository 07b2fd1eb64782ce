/*
 * Exercises Environment and the platform folder lookups against real temporary folders, with
 * environment variables set for each case. Names pass through a resolving call first, which yields
 * a usable path, an empty one when the name is refused, or one marked too long; the file
 * operations then take that path and must fail on the last two. Refusals are checked together with
 * their log messages, since a caller sees little else. Verified files carry a 4-byte checksum
 * after the payload, and a separate Python script judges them so that writer and reader cannot
 * merely agree on the same mistake.
 */
#include "TestSupport.h"

#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/FileStream.h"
#include "core/Hash.h"
#include "core/Platform.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vell;
using test::readAll;
using test::writeAll;

namespace {

// Runs the independent checker of the verified format over the files; one verdict a line.
std::string pythonCheck(const std::vector<std::string>& paths) {
    // The seed is passed on the command line so that the script hashes with the same one as the
    // engine. Single quotes keep a path with spaces as one shell argument.
    std::string command = "python3 " + test::fixturePath("verified_file.py") + " check " + std::to_string(kMurmurSeed);
    for (const std::string& path : paths) command += " '" + path + "'";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char line[256];
    while (fgets(line, sizeof(line), p) != nullptr) out += line;
    pclose(p);
    return out;
}

// Makes a verified file without using the engine's writer. The result is the status from
// std::system, where 0 means that the script ran and succeeded.
int pythonWrite(const std::string& path, const std::string& payload) {
    std::string command = "python3 " + test::fixturePath("verified_file.py") + " write " +
                          std::to_string(kMurmurSeed) + " '" + path + "' '" + payload + "'";
    return std::system(command.c_str());
}

}  // namespace

// The document folder is made, with its parents, by the first file written into it (either kind
// of write), and not before: a run that saves nothing leaves no folder behind.
TEST(Environment, MakesTheDocumentFolderWithItsParentsAtTheFirstWrite) {
    // Each kind of write gets a fresh folder, because the first write would leave the document
    // folder in place for the second.
    for (const bool verified : {false, true}) {
        test::TempDir dir;
        const std::string documents = dir.file("share/deep/Glimmerfen");
        Environment environment{FilePath(documents)};
        std::unique_ptr<FileStream> stream;
        // The lookups come before the write on purpose: asking for a missing file, or whether it
        // exists, must not create the folder as a side effect. Checking "share", the topmost
        // missing parent, would reveal even a partly made path.
        EXPECT_EQ(environment.openVerifiedFile(environment.documentFilePath("save.json"), stream), VerifiedReadMissing);
        EXPECT_FALSE(environment.fileExists(environment.documentFilePath("save.json")));
        EXPECT_FALSE(environment.hasDocumentFolder());
        EXPECT_FALSE(std::filesystem::exists(dir.file("share"))) << "made before anything was written";
        const FilePath save = environment.documentFilePath("save.json");
        EXPECT_TRUE(verified ? environment.writeVerifiedFile(save, MutableDataStream("{}"))
                             : environment.writeFile(save, MutableDataStream("{}")));
        EXPECT_TRUE(environment.hasDocumentFolder());
        EXPECT_TRUE(std::filesystem::is_regular_file(documents + "/save.json"));
    }
    // A file written elsewhere (the base folder) makes no document folder.
    test::TempDir dir;
    // The document folder is again a path that does not exist, so it would show up if a write to
    // another place created it.
    Environment environment{FilePath(dir.file("documents"))};
    EXPECT_TRUE(environment.writeFile(FilePath(dir.file("other.json").c_str()), MutableDataStream("{}")));
    EXPECT_FALSE(environment.hasDocumentFolder());
}

TEST(Environment, ReportsADocumentFolderThatCannotBeCreated) {
    test::TempDir dir;
    // A regular file stands where a parent folder would have to be, so creating the folder fails
    // whatever rights the user has.
    writeAll(dir.file("file"), "x");
    test::LogCapture capture;
    Environment environment{FilePath(dir.file("file/Glimmerfen"))};
    EXPECT_FALSE(environment.hasDocumentFolder());
    // Writes there fail and say so, naming the folder once.
    EXPECT_FALSE(environment.writeFile(environment.documentFilePath("save.json"), MutableDataStream("{}")));
    EXPECT_FALSE(environment.writeFile(environment.documentFilePath("other.json"), MutableDataStream("{}")));
    EXPECT_TRUE(capture.contains("Environment", "Document path not found and couldn't be created! (" +
                                                    dir.file("file/Glimmerfen") + ")"));
    const std::vector<test::LogRecord> records = capture.records();
    // Two writes fail above, but the message about the folder may appear once only.
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const test::LogRecord& r) { return r.message.starts_with("Document path not found"); }),
              1);
}

TEST(Environment, DocumentFolderComesFromThePlatform) {
    test::TempDir dir;
    {
        test::ScopedEnv documents("VELL_DOCUMENTS_DIR", dir.file("override"));
        Environment environment;
        // The override is the document folder itself: "/Glimmerfen" is not added to it, unlike the
        // folder taken from XDG_DATA_HOME below. Constructing the environment does not create it
        // either.
        EXPECT_STREQ(environment.documentPath().c_str(), dir.file("override").c_str());
        EXPECT_FALSE(environment.hasDocumentFolder());
    }
    // The override is cleared for the rest of the test, so that the lookups below reach
    // XDG_DATA_HOME.
    test::ScopedEnv noOverride("VELL_DOCUMENTS_DIR", nullptr);
    std::string xdg = dir.file("data");
    {
        test::ScopedEnv data("XDG_DATA_HOME", xdg);
        EXPECT_STREQ(getGameDocumentFolder().c_str(), (xdg + "/Glimmerfen").c_str());
    }
    // A relative value is not a base folder: the default under home is used instead.
    test::ScopedEnv data("XDG_DATA_HOME", "relative/data");
    test::ScopedEnv home("HOME", dir.path());
    // getDocumentsFolder gives the base folder alone; getGameDocumentFolder is the one that adds
    // the game's name.
    EXPECT_STREQ(getDocumentsFolder().c_str(), dir.file(".local/share").c_str());
}

// A relative base folder is ignored and said once, with the folder used instead.
TEST(Environment, ARelativeBaseFolderIsNamedOnceAndTheDefaultUsed) {
    // The lookup is kept as a function pointer, so the settings and documents folders go through
    // the same checks, each with its own variable and default under home.
    struct Case {
        const char* variable;
        FilePath (*folder)();
        const char* used;
    } cases[] = {
        {"XDG_CONFIG_HOME", &getGameConfigFolder, ".config"},
        {"XDG_DATA_HOME", &getGameDocumentFolder, ".local/share"},
    };
    test::TempDir dir;
    test::ScopedEnv noOverride("VELL_DOCUMENTS_DIR", nullptr);
    test::ScopedEnv home("HOME", dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        test::LogCapture capture;
        // A value of this run's own: each value is named once for the process.
        const std::string value = "relative/" + std::filesystem::path(dir.path()).filename().string();
        test::ScopedEnv variable(c.variable, value.c_str());
        EXPECT_STREQ(c.folder().c_str(), dir.file(std::string(c.used) + "/Glimmerfen").c_str());
        // The second call must give the same folder without a second message, which is why the
        // capture holds one record after both.
        EXPECT_STREQ(c.folder().c_str(), dir.file(std::string(c.used) + "/Glimmerfen").c_str());
        EXPECT_EQ(capture.size(), 1u);
        EXPECT_TRUE(capture.contains("Platform", std::string(c.variable) +
                                                     " is \"" + value + "\", a relative path, and is ignored: ~/" +
                                                     c.used + " is used instead"));
    }
}

TEST(Environment, ResolvesNamesInsideTheGameFoldersOnly) {
    test::TempDir dir;
    // Base and document folders are siblings under one temporary folder, so a single ".." from
    // either lands outside it but still near enough to catch a loose prefix test.
    Environment environment{FilePath(dir.file("docs"))};
    environment.setBasePath(FilePath(dir.file("game")));
    std::string base = dir.file("game");
    std::string docs = dir.file("docs");

    // Relative names are placed under the base folder. Absolute ones are kept if they lie inside
    // the base or the document folder. A name that starts with the base path but climbs out
    // through "..", or that has an empty part as in "a//b", is refused.
    struct Case {
        std::string name;
        std::string resolved;  // empty: refused
    } resolveCases[] = {
        {"configs/game-config.json", base + "/configs/game-config.json"},
        {base + "/textures/a.png", base + "/textures/a.png"},
        {docs + "/slot1.json", docs + "/slot1.json"},
        {"/etc/passwd", ""},
        {base + "x/a.png", ""},  // shares the prefix, but is a sibling folder
        {base + "/../docs2/a", ""},
        {"../outside.json", ""},
        {"templates//start.json", ""},
    };
    for (const Case& c : resolveCases) {
        test::LogCapture capture;
        FilePath resolved = environment.resolvePath(FilePath(c.name));
        EXPECT_EQ(std::string(resolved.c_str()), c.resolved) << c.name;
        // A refusal has to leave a log entry and an accepted name must leave none, so each case
        // checks both directions.
        EXPECT_EQ(capture.size() != 0, c.resolved.empty()) << c.name;
    }

    // Document names are relative to the document folder, so "/tmp/evil" is refused outright and
    // not joined to it.
    Case documentCases[] = {
        {"saves/slot1", docs + "/saves/slot1"},
        {"/tmp/evil", ""},
        {"../../.bashrc", ""},
        {"a//b", ""},
    };
    for (const Case& c : documentCases) {
        test::LogCapture capture;
        EXPECT_EQ(std::string(environment.documentFilePath(c.name.c_str()).c_str()), c.resolved) << c.name;
        EXPECT_EQ(capture.size() != 0, c.resolved.empty()) << c.name;
    }
    // Folders the game's own configuration names are taken as written, silently.
    Case configuredCases[] = {
        {"images/a.png", base + "/images/a.png"},
        {"/opt/dropbox/art/a.png", "/opt/dropbox/art/a.png"},
        {"../dev-assets/a.png", base + "/../dev-assets/a.png"},
        {"", ""},
    };
    for (const Case& c : configuredCases) {
        test::LogCapture capture;
        // A relative name is joined to the base folder with its ".." left in place, and an
        // absolute one is returned unchanged. An empty name stays empty; joined, it would turn
        // into the base folder itself.
        EXPECT_EQ(std::string(environment.resolveConfiguredPath(FilePath(c.name)).c_str()), c.resolved) << c.name;
        EXPECT_EQ(capture.size(), 0u) << c.name;
    }
    // A refused name reaches no file.
    EXPECT_EQ(environment.openFile(environment.documentFilePath("../../etc/passwd")), nullptr);
    EXPECT_FALSE(environment.writeFile(environment.documentFilePath("/tmp/x"), MutableDataStream("x")));
    EXPECT_FALSE(environment.deleteFile(environment.documentFilePath("..")));
}

TEST(Environment, WholeFileOperations) {
    test::TempDir dir;
    Environment environment{FilePath(dir.file("docs"))};
    FilePath path = environment.documentFilePath("notes.txt");

    EXPECT_FALSE(environment.fileExists(path));
    EXPECT_EQ(environment.openFile(path), nullptr);
    ASSERT_TRUE(environment.writeFile(path, MutableDataStream("first version")));
    // The second text is shorter than the first, 6 bytes against 13, so leftovers of the old file
    // would show up in the size and in the bytes read back.
    ASSERT_TRUE(environment.writeFile(path, MutableDataStream("second")));
    EXPECT_TRUE(environment.fileExists(path));
    std::unique_ptr<FileStream> stream = environment.openFile(path);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->data()), stream->size()), "second");

    char small[4];
    // bytesRead starts at 99 to prove that a failed read resets it. The file has 6 bytes and the
    // buffer 4, and the read gives nothing instead of a cut-off piece.
    FileReadBuffer tooSmall{small, sizeof(small), 99};
    EXPECT_EQ(environment.readFileInto(path, tooSmall), 0u);
    EXPECT_EQ(tooSmall.bytesRead, 0u);
    char big[16];
    FileReadBuffer fits{big, sizeof(big), 0};
    EXPECT_EQ(environment.readFileInto(path, fits), 6u);
    EXPECT_EQ(std::string(big, 6), "second");

    // Atomic writes leave no temporary file behind.
    FileListing listing;
    listDirectory(dir.file("docs").c_str(), listing);
    ASSERT_EQ(listing.count, 1u);
    EXPECT_STREQ(listing.names[0], "notes.txt");
    // The names belong to the listing, so it is released only after the last look at them.
    releaseListing(listing);

    EXPECT_TRUE(environment.deleteFile(path));
    EXPECT_FALSE(environment.fileExists(path));
    // Capturing starts after the successful delete, so the one record counted belongs to deleting
    // a file that is already gone.
    test::LogCapture capture;
    EXPECT_FALSE(environment.deleteFile(path));
    EXPECT_EQ(capture.size(), 1u);
}

TEST(Environment, VerifiedFilesRoundTripAndPassAnIndependentCheck) {
    test::TempDir dir;
    Environment environment{FilePath(dir.file("docs"))};
    FilePath path = environment.documentFilePath("container.json");
    const std::string payload = "{\n\t\"slot\":\t1\n}";
    ASSERT_TRUE(environment.writeVerifiedFile(path, MutableDataStream(payload.c_str())));
    // The script prints one line per file, so a single good file gives exactly "ok" and a newline.
    EXPECT_EQ(pythonCheck({path.c_str()}), "ok\n");

    std::unique_ptr<FileStream> stream;
    ASSERT_EQ(environment.openVerifiedFile(path, stream), VerifiedReadOk);
    ASSERT_NE(stream, nullptr);
    // The checksum stays in the stream after the payload: 14 payload bytes give a size of 18. A
    // reader must leave off the last 4 bytes to get its own data back.
    EXPECT_EQ(stream->size(), payload.size() + 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->data()), payload.size()), payload);

    // And a file the reference wrote reads as verified.
    FilePath fromPython = environment.documentFilePath("python.bin");
    // This is the opposite direction: the script writes and the engine verifies, so a shared error
    // in the engine's writer and reader would be noticed.
    ASSERT_EQ(pythonWrite(fromPython.c_str(), "made elsewhere"), 0);
    EXPECT_EQ(environment.openVerifiedFile(fromPython, stream), VerifiedReadOk);
}

TEST(Environment, DamagedVerifiedFilesFailToLoad) {
    test::TempDir dir;
    Environment environment{FilePath(dir.file("docs"))};
    FilePath path = environment.documentFilePath("save.bin");
    ASSERT_TRUE(environment.writeVerifiedFile(path, MutableDataStream("payload of a save container")));
    // The file holds 27 payload bytes and 4 checksum bytes, 31 in all. The damaged copies are cut
    // from this string, so each differs from a valid file in one known way.
    const std::string good = readAll(path.c_str());

    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"last byte changed", good.substr(0, good.size() - 1) + static_cast<char>(good.back() ^ 1)},
        {"payload byte changed", [&] { std::string s = good; s[3] = 'X'; return s; }()},
        {"truncated by one", good.substr(0, good.size() - 1)},
        {"truncated to the checksum's size", good.substr(0, 4)},
        {"three bytes", good.substr(0, 3)},
        {"empty", ""},
    };
    std::vector<std::string> damagedFiles;
    for (const Case& c : cases) {
        // The number of files made so far is the suffix, giving damaged-0 to damaged-5, so each
        // case has its own file for the script to check afterwards.
        FilePath damaged = environment.documentFilePath(("damaged-" + std::to_string(damagedFiles.size())).c_str());
        writeAll(damaged.c_str(), c.bytes);
        damagedFiles.push_back(damaged.c_str());
        std::unique_ptr<FileStream> stream;
        EXPECT_EQ(environment.openVerifiedFile(damaged, stream), VerifiedReadCorrupt) << c.what;
        // A corrupt result must come without a stream, so a caller that ignores the status still
        // has no damaged bytes to read.
        EXPECT_EQ(stream, nullptr) << c.what;
    }
    // The independent check agrees that none of them is whole.
    std::string verdicts = pythonCheck(damagedFiles);
    // One line is expected for each of the six cases; a missing line would mean that the script
    // stopped early, and the search for "ok" alone would not notice that.
    EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), '\n'), 6) << verdicts;
    EXPECT_EQ(verdicts.find("ok"), std::string::npos) << verdicts;
    std::unique_ptr<FileStream> stream;
    EXPECT_EQ(environment.openVerifiedFile(environment.documentFilePath("missing.bin"), stream), VerifiedReadMissing);
    // The document folder exists but is not a file that can be read, which has to be told apart
    // from a missing save.
    EXPECT_EQ(environment.openVerifiedFile(environment.documentPath(), stream), VerifiedReadUnreadable);

    // The empty payload still carries a checksum.
    ASSERT_TRUE(environment.writeVerifiedFile(path, MutableDataStream()));
    EXPECT_EQ(environment.openVerifiedFile(path, stream), VerifiedReadOk);
    // With no payload, the stream consists of the 4 checksum bytes alone.
    EXPECT_EQ(stream->size(), 4u);
}

// The platform's folders at real folders too long for a path: each is refused and named with the
// setting it came from, and an environment over it makes, moves and writes nothing anywhere.
TEST(Environment, AGameFolderTooLongForAPathIsRefusedAndNamed) {
    struct Case {
        const char* variable;
        size_t length;
        const char* gameFolder;  // the game's folder name the platform adds, or ""
        const char* what;
    } cases[] = {
        {"VELL_DOCUMENTS_DIR", 600, "", "The documents folder from VELL_DOCUMENTS_DIR"},
        {"VELL_DOCUMENTS_DIR", 4000, "", "The documents folder from VELL_DOCUMENTS_DIR"},
        {"XDG_DATA_HOME", 600, "/Glimmerfen", "The documents folder from XDG_DATA_HOME"},
        {"XDG_DATA_HOME", 4000, "/Glimmerfen", "The documents folder from XDG_DATA_HOME"},
        // It fits, but not with the game's folder in it.
        {"XDG_DATA_HOME", FilePath::kMaxLength - 5, "/Glimmerfen", "The documents folder from XDG_DATA_HOME"},
        {"XDG_CONFIG_HOME", 600, "/Glimmerfen", "The settings folder from XDG_CONFIG_HOME"},
        {"XDG_CONFIG_HOME", 4000, "/Glimmerfen", "The settings folder from XDG_CONFIG_HOME"},
    };
    // Without this, an override from the surrounding environment could hide the XDG_DATA_HOME
    // cases. The override cases set the variable again inside the loop.
    test::ScopedEnv noOverride("VELL_DOCUMENTS_DIR", nullptr);
    for (const Case& c : cases) {
        const std::string label = std::string(c.variable) + " of " + std::to_string(c.length);
        const test::LongFolder folder(c.length, FilePath::kMaxLength);
        // The listing is taken before anything is looked up, so that the comparison at the end of
        // the case covers the lookup, the environment and the writes.
        const std::string before = folder.listing();
        test::LogCapture capture;
        test::ScopedEnv variable(c.variable, folder.path());
        // The settings folder has no Environment over it here, so those cases end after the path
        // and its message.
        const bool settings = std::strcmp(c.variable, "XDG_CONFIG_HOME") == 0;
        const FilePath path = settings ? getGameConfigFolder() : getGameDocumentFolder();
        EXPECT_TRUE(path.isTooLong()) << label;
        // The message shows the first 80 characters of the path. At 502 characters or more, the
        // folder alone fills them and the game's name is cut off.
        const std::string named = std::string(c.what) + " '" + (folder.path() + c.gameFolder).substr(0, 80) +
                                  "...' is longer than 507 characters: nothing is read or written there";
        EXPECT_TRUE(capture.contains("FilePath", named)) << label << ": " << named;
        if (!settings) {
            Environment environment;
            EXPECT_TRUE(environment.documentPath().isTooLong()) << label;
            EXPECT_FALSE(environment.hasDocumentFolder()) << label;
            const FilePath save = environment.documentFilePath("save.json");
            // Joining a short name to a folder that is too long must keep the mark; a path cut to
            // fit could point to some other place.
            EXPECT_TRUE(save.isTooLong()) << label;
            EXPECT_FALSE(environment.writeVerifiedFile(save, MutableDataStream("{}"))) << label;
            EXPECT_FALSE(environment.writeFile(save, MutableDataStream("{}"))) << label;
            std::unique_ptr<FileStream> stream;
            // Reading through such a path counts as missing, not corrupt or unreadable, so it
            // looks like a save that was never made.
            EXPECT_EQ(environment.openVerifiedFile(save, stream), VerifiedReadMissing) << label;
        }
        EXPECT_EQ(folder.listing(), before) << label << ": something was made, moved or written";
    }
}

// A name that fits alone but not in the documents folder is refused and named; one that fits is used.
TEST(Environment, ANameTooLongForTheDocumentFolderIsRefusedAndNamed) {
    test::TempDir dir;
    Environment environment{FilePath(dir.path())};
    // The 1 is for the slash between folder and name. With a folder path of 20 characters, the
    // name gets 507 - 20 - 1 = 486, and the joined path is exactly 507 long.
    const std::string fits(FilePath::kMaxLength - dir.path().size() - 1, 'n');
    EXPECT_EQ(environment.documentFilePath(fits.c_str()).length(), FilePath::kMaxLength);
    test::LogCapture capture;
    // One more character makes the joined path 508, the shortest length that is refused.
    const std::string over = fits + "x";
    EXPECT_TRUE(environment.documentFilePath(over.c_str()).isTooLong());
    EXPECT_TRUE(capture.contains("Environment", over.substr(0, 80) + "... in the documents folder " + dir.path() +
                                                    " is longer than 507 characters: it is not used"));
}
