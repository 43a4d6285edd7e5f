// Folders a run cannot write to, as the system really refuses them: a
// read-only index folder, a full disk under the index and under the work
// directory (a small tmpfs, mounted when the tests run as root and may
// mount; otherwise those tests are skipped and the fault plan of
// tests/driver/io_failure_test.cpp stands in for them).  The run ends with
// its message, says on standard error which file the system refused and
// why, and leaves nothing in the folder it could not write to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "programs.h"
#include "shelf_model.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own file system, a tmpfs of `size` ("8k"), read-only
// when asked; unmounted when it goes.  `mounted()` is false when the
// system would not mount it.
class SmallDisk {
   public:
    SmallDisk(const std::string& dir, const char* size, bool read_only) : dir_(dir) {
        fs::create_directory(dir_);
        if (geteuid() != 0) return;
        const std::string command = std::string("mount -t tmpfs -o ") + (read_only ? "ro," : "") +
                                    "size=" + size + " tmpfs '" + dir_ + "' 2>/dev/null";
        mounted_ = std::system(command.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) std::system(("umount '" + dir_ + "' 2>/dev/null").c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

   private:
    std::string dir_;
    bool mounted_ = false;
};

std::string last_line(const std::string& out) {
    const std::vector<std::string> lines = e2e::lines_of(out);
    return lines.empty() ? std::string() : lines.back();
}

class UnwritableFolder : public testing::Test {
   protected:
    void SetUp() override {
        e2e::write_shelf(dir_.path(), e2e::generated_shelf(5, 40));
        testsupport::write_file(dir_.file("SHELF.BKI"), "an earlier index");
        before_ = e2e::files_in(dir_.path());
        shelf_ = testsupport::read_file(dir_.file("SHELF.BKS"));
    }
    // The run changed nothing beside the folder it could not write to.
    void expect_unchanged() {
        std::vector<std::string> now = e2e::files_in(dir_.path());
        EXPECT_EQ(now, before_);
        EXPECT_EQ(testsupport::read_file(dir_.file("SHELF.BKS")), shelf_);
        EXPECT_EQ(testsupport::read_file(dir_.file("SHELF.BKI")), "an earlier index");
    }
    testsupport::TempDir dir_;
    std::vector<std::string> before_;
    std::string shelf_;
};

TEST_F(UnwritableFolder, ReadOnlyIndexFolder) {
    const std::string ro = dir_.file("ro");
    SmallDisk disk(ro, "8k", /*read_only=*/true);
    std::string reason = "Read-only file system";
    if (!disk.mounted()) {
        if (geteuid() == 0) GTEST_SKIP() << "root, and no read-only file system can be mounted";
        chmod(ro.c_str(), 0555);
        reason = "Permission denied";
    }
    before_ = e2e::files_in(dir_.path());
    const e2e::ProgramRun r =
        e2e::run_program(dir_.path(), "Taviq32", {"SHELF.BKS", "ro/SHELF.BKI"});
    chmod(ro.c_str(), 0755);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(last_line(r.out), "KVT0030: Unable to open BookShelf Index file") << r.out;
    EXPECT_EQ(r.out.find("Indexing the BookShelf"), std::string::npos)
        << "nothing is built in vain";
    EXPECT_EQ(r.err, "Taviq32: ro/SHELF.BKI: " + reason + "\n");
    expect_unchanged();
    EXPECT_TRUE(e2e::files_in(ro).empty());
}

TEST_F(UnwritableFolder, FullDiskUnderTheIndex) {
    const std::string full = dir_.file("full");
    SmallDisk disk(full, "8k", false);
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    before_ = e2e::files_in(dir_.path());
    const e2e::ProgramRun r =
        e2e::run_program(dir_.path(), "Taviq32", {"SHELF.BKS", "full/SHELF.BKI", "TESTBKI"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(last_line(r.out),
              "KVT0042: Unable to update a temporary work file: No space left on device")
        << r.out;
    EXPECT_EQ(r.err, "Taviq32: full/SHELF.BKI: No space left on device\n");
    expect_unchanged();
    EXPECT_TRUE(e2e::files_in(full).empty()) << "the run left files on the full disk";
}

TEST_F(UnwritableFolder, FullDiskUnderTheWorkDirectory) {
    const std::string full = dir_.file("full");
    SmallDisk disk(full, "8k", false);
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    testsupport::write_file(dir_.file("full/keep"), "the folder's own file");
    before_ = e2e::files_in(dir_.path());
    const e2e::ProgramRun r = e2e::run_program(
        dir_.path(), "Taviq32",
        {"SHELF.BKS", "SHELF.BKI", "TESTBKI", "KVTWORK=full", "KVTVBUFF=100", "PART=2"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(last_line(r.out).rfind("KVT00", 0), 0u) << r.out;
    EXPECT_EQ(r.err.rfind("Taviq32: full/EXJTMP", 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(": No space left on device\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    expect_unchanged();
    EXPECT_EQ(e2e::files_in(full), std::vector<std::string>{"keep"}) << "work files left";
}

}  // namespace
