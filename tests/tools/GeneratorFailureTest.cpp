#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>

// A generator that cannot write its output fails the build step with status 1 and
// a message; it neither crashes nor reports success.
TEST(Generators, UnwritableOutputFailsCleanly)
{
    // "blocked" holds a folder named like the models' first mesh, so that the OGRE
    // generators get past their skeletons and fail on a mesh.
    std::filesystem::create_directories("blocked/unit_body.mesh");
    const std::string missing = "no/such/folder";
    const struct {
        const char* Tool;
        std::string Args;
    } cases[] = {
        {YUNLEI_COLLIDERGEN, missing},
        {YUNLEI_LINKGEN, missing},
        {YUNLEI_MODELGEN, missing},
        {YUNLEI_MODELGEN, "blocked"},
        {YUNLEI_SCENEGEN, missing + " " + missing},
        {YUNLEI_MAPGEN, missing},
        {YUNLEI_STARTGEN, missing},
        {YUNLEI_TEXGEN, missing},
        {YUNLEI_GUIGEN, missing},
    };
    for (const auto& c : cases) {
        const std::string command = std::string(c.Tool) + " " + c.Args + " 2>/dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << command << " -> status " << status;
    }
}
