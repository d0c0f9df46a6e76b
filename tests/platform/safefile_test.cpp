// Saving through a temporary file: the old file survives failures, a killed save leaves
// nothing visible, stale temporary files go at the next save, symbolic links are saved through.
#include "platform/safefile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct SafeFileTest : ::testing::Test {
    fs::path dir;
    mode_t old_mask = 0;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "k480safeXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        old_mask = umask(022);
    }
    void TearDown() override {
        umask(old_mask);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string path(const std::string &name) const { return (dir / name).string(); }
    static std::string read(const std::string &p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static void write(const std::string &p, const std::string &text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // The names in the folder (hidden ones too).
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (auto &e : fs::directory_iterator(dir))
            out.insert(e.path().filename().string());
        return out;
    }
    static mode_t mode_of(const std::string &p) {
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
    // Runs the save in a child that is killed before the commit, after the content is written.
    static void killed_save(const std::string &target, bool unnamed) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SafeFile f;
            if (safe_file_open(f, target, 0644, unnamed) != 0) _exit(2);
            if (safe_file_put(f, "half", 4) != 0) _exit(3);
            raise(SIGKILL);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
};

TEST_F(SafeFileTest, NewAndReplacedFiles) {
    std::string target = path("plan.xml");
    ASSERT_EQ(safe_file_write(target, "first", 5, 0644), 0);
    EXPECT_EQ(read(target), "first");
    EXPECT_EQ(mode_of(target), 0644u);
    // A replaced file keeps its permission bits; nothing else is left in the folder.
    chmod(target.c_str(), 0640);
    ASSERT_EQ(safe_file_write(target, "second", 6, 0644), 0);
    EXPECT_EQ(read(target), "second");
    EXPECT_EQ(mode_of(target), 0640u);
    // A new file: the mode less the umask.
    umask(077);
    ASSERT_EQ(safe_file_write(path("private.xml"), "x", 1, 0644), 0);
    EXPECT_EQ(mode_of(path("private.xml")), 0600u);
    EXPECT_EQ(names(), (std::set<std::string>{"plan.xml", "private.xml"}));
    // The named form gives the same result.
    SafeFile f;
    ASSERT_EQ(safe_file_open(f, target, 0644, false), 0);
    ASSERT_EQ(safe_file_put(f, "third", 5), 0);
    ASSERT_EQ(safe_file_commit(f), 0);
    EXPECT_EQ(read(target), "third");
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(names(), (std::set<std::string>{"plan.xml", "private.xml"}));
}

TEST_F(SafeFileTest, FailuresKeepTheOldFileAndLeaveNothing) {
    std::string target = path("plan.xml");
    write(target, "old");
    for (bool unnamed : {true, false}) {
        // Discarded: the old content stays.
        SafeFile f;
        ASSERT_EQ(safe_file_open(f, target, 0644, unnamed), 0);
        ASSERT_EQ(safe_file_put(f, "new", 3), 0);
        safe_file_discard(f);
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(safe_file_commit(f), EBADF);
        // Dropped without a commit: the same.
        {
            SafeFile g;
            ASSERT_EQ(safe_file_open(g, target, 0644, unnamed), 0);
            ASSERT_EQ(safe_file_put(g, "new", 3), 0);
        }
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(names(), (std::set<std::string>{"plan.xml"})) << unnamed;
    }
    // A folder in the way, a folder that does not exist.
    fs::create_directory(path("sub"));
    EXPECT_EQ(safe_file_write(path("sub"), "x", 1, 0644), EISDIR);
    EXPECT_EQ(safe_file_write(path("none/x.xml"), "x", 1, 0644), ENOENT);
    EXPECT_EQ(names(), (std::set<std::string>{"plan.xml", "sub"}));
    EXPECT_TRUE(fs::is_empty(path("sub")));
}

TEST_F(SafeFileTest, KilledSaveLeavesNothingVisible) {
    std::string target = path("plan.xml");
    write(target, "old");
    // Unnamed: nothing at all is left.
    killed_save(target, true);
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(names(), (std::set<std::string>{"plan.xml"}));
    // Named: a hidden file, removed by the next save of the same target (a killed one too).
    for (int kill = 0; kill < 2; kill++) {
        killed_save(target, false);
        EXPECT_EQ(read(target), "old");
        std::set<std::string> left = names();
        ASSERT_EQ(left.size(), 2u) << kill;
        left.erase("plan.xml");
        EXPECT_EQ(left.begin()->rfind(".plan.xml.", 0), 0u) << *left.begin();
    }
    write(path("other.xml"), "other");
    ASSERT_EQ(safe_file_write(path("other.xml"), "o2", 2, 0644), 0);
    EXPECT_EQ(names().size(), 3u) << "another target's temporary files are not touched";
    ASSERT_EQ(safe_file_write(target, "new", 3, 0644), 0);
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(names(), (std::set<std::string>{"other.xml", "plan.xml"}));
}

// The temporary file of a save that is still running is not taken for a stale one.
TEST_F(SafeFileTest, RunningSaveKeepsItsFile) {
    std::string target = path("plan.xml");
    write(target, "old");
    write(path("plan.xml.backup"), "user's"); // the user's own files stay
    write(path(".plan.xml.k480-notours"), "user's");
    SafeFile running;
    ASSERT_EQ(safe_file_open(running, target, 0644, false), 0);
    ASSERT_EQ(safe_file_put(running, "first", 5), 0);
    ASSERT_EQ(safe_file_write(target, "second", 6, 0644), 0);
    ASSERT_EQ(safe_file_commit(running), 0);
    EXPECT_EQ(read(target), "first");
    EXPECT_EQ(names(),
              (std::set<std::string>{".plan.xml.k480-notours", "plan.xml", "plan.xml.backup"}));
}

TEST_F(SafeFileTest, SymbolicLinksAreSavedThrough) {
    fs::create_directory(path("real"));
    write(path("real/target.xml"), "old");
    struct Case {
        const char *link, *points_to, *file; // the link's name and text, the file written
    };
    const Case cases[] = {
        {"rel.xml", "real/target.xml", "real/target.xml"},
        {"abs.xml", nullptr, "real/target.xml"}, // absolute: filled in below
        {"chain.xml", "rel.xml", "real/target.xml"},
        {"real/up.xml", "../rel.xml", "real/target.xml"},
        {"dangling.xml", "real/new.xml", "real/new.xml"},
    };
    std::string absolute = path("real/target.xml");
    for (const Case &c : cases)
        fs::create_symlink(c.points_to ? c.points_to : absolute.c_str(), path(c.link));
    for (const Case &c : cases) {
        std::string text = std::string("via ") + c.link;
        ASSERT_EQ(safe_file_write(path(c.link), text.data(), text.size(), 0644), 0) << c.link;
        EXPECT_TRUE(fs::is_symlink(path(c.link))) << c.link;
        EXPECT_EQ(read(path(c.file)), text) << c.link;
        std::string target;
        ASSERT_EQ(safe_file_target(path(c.link), target), 0);
        EXPECT_TRUE(fs::equivalent(target, path(c.file))) << c.link;
    }
    EXPECT_EQ(names(),
              (std::set<std::string>{"abs.xml", "chain.xml", "dangling.xml", "real", "rel.xml"}));
    // A loop of links is refused.
    fs::create_symlink("loop2.xml", path("loop1.xml"));
    fs::create_symlink("loop1.xml", path("loop2.xml"));
    EXPECT_EQ(safe_file_write(path("loop1.xml"), "x", 1, 0644), ELOOP);
    EXPECT_TRUE(fs::is_symlink(path("loop1.xml")));
}

} // namespace
