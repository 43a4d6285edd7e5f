// Only regular files are opened for reading: directories, named pipes and
// devices are refused at once, as files that cannot be opened.
#include "platform/regular_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::TempDir;

TEST(RegularFile, OpensRegularFilesOnly) {
    TempDir dir;
    testsupport::write_file(dir.file("plain.BKS"), "a\r\nb");
    std::FILE* f = platform::open_regular_file(dir.file("plain.BKS"), "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
    EXPECT_EQ(std::string(buf), "a\r\nb") << "binary mode keeps CR LF";
    std::fclose(f);

    std::filesystem::create_directory(dir.file("folder.BKS"));
    std::vector<std::string> refused = {dir.file("missing.BKS"), dir.file("folder.BKS")};
#ifdef _WIN32
    refused.push_back("NUL");  // the device that reads as empty
    refused.push_back(dir.file("NUL"));
#else
    testsupport::make_named_pipe(dir.file("fifo.BKS"));  // an open would wait for a writer
    testsupport::make_device_link(dir.file("zero.BKS"), "/dev/zero");
    refused.push_back(dir.file("fifo.BKS"));
    refused.push_back(dir.file("zero.BKS"));
    refused.push_back("/dev/null");
#endif
    for (const std::string& name : refused) {
        for (const char* mode : {"r", "rb"}) {
            std::FILE* g = platform::open_regular_file(name, mode);
            EXPECT_EQ(g, nullptr) << name << " " << mode;
            if (g) std::fclose(g);
        }
    }
}

}  // namespace
