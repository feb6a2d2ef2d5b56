// The layers of the debugger: no file of the engine's folders names a header of a layer
// above it (the front ends and the program), whatever include paths a build gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

TEST(Layers, EngineIncludesNoFrontEnd) {
    const char* const engine_folders[] = {"engine", "emulator", "screen"};
    const char* const above[] = {"batch", "dap", "lsp", "testrun", "jsonrpc", "program"};
    const std::filesystem::path debugger = std::filesystem::path(TVL_SOURCE_DIR) / "debugger";
    int files = 0;
    for (const char* folder : engine_folders) {
        for (const auto& entry : std::filesystem::directory_iterator(debugger / folder)) {
            std::ifstream in(entry.path());
            ASSERT_TRUE(in) << entry.path();
            ++files;
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                if (line.rfind("#include", 0) != 0) continue;
                for (const char* layer : above)
                    EXPECT_EQ(line.find(std::string("\"debugger/") + layer + "/"), std::string::npos)
                        << entry.path().string() << ":" << number << ": " << line;
            }
        }
    }
    EXPECT_GT(files, 20);   // the folders were found
}
