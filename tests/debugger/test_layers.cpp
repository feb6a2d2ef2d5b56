// The layers of the debugger: no file of the engine's folders names a header of a layer
// above it (the front ends and the program), and no front end names one of the terminal's
// view, whatever include paths a build gives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

// Every #include of the files of `folders` that names a header of `forbidden`; returns how
// many files were read.
static int expect_no_include(std::initializer_list<const char*> folders,
                             std::initializer_list<const char*> forbidden) {
    const std::filesystem::path debugger = std::filesystem::path(TVL_SOURCE_DIR) / "debugger";
    int files = 0;
    for (const char* folder : folders) {
        for (const auto& entry : std::filesystem::directory_iterator(debugger / folder)) {
            std::ifstream in(entry.path());
            EXPECT_TRUE(in) << entry.path();
            ++files;
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                if (line.rfind("#include", 0) != 0) continue;
                for (const char* layer : forbidden)
                    EXPECT_EQ(line.find(std::string("\"debugger/") + layer + "/"), std::string::npos)
                        << entry.path().string() << ":" << number << ": " << line;
            }
        }
    }
    return files;
}

TEST(Layers, EngineIncludesNoFrontEnd) {
    int files = expect_no_include({"engine", "emulator", "screen"},
                                  {"batch", "dap", "lsp", "testrun", "jsonrpc", "program"});
    EXPECT_GT(files, 20);   // the folders were found
}

// The front ends reach the engine through its operations and queries (engine/operations.h).
TEST(Layers, FrontEndsIncludeNoScreen) {
    int files = expect_no_include({"batch", "dap", "lsp", "testrun", "jsonrpc"}, {"screen"});
    EXPECT_GT(files, 20);
}
