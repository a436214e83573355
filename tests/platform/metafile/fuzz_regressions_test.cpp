// Replays the inputs kept under tests/fuzz/regressions for the metafile targets through the
// same code the fuzz targets run; under the sanitizer build any out-of-bounds access fails.
#include "fuzz/MetafileFuzzBodies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    void (*body)(const std::uint8_t*, std::size_t);
};

TEST(MetafileFuzzRegressions, EveryKeptInputRunsCleanly)
{
    for (const Target& t : {Target{"wmf", metafilefuzz::ParseWmf}, Target{"emf", metafilefuzz::ParseEmf},
                            Target{"dib", metafilefuzz::DecodeDib}, Target{"metafile", metafilefuzz::RenderMetafile}}) {
        const fs::path dir = fs::path(PICTAVO_SOURCE_DIR) / "tests" / "fuzz" / "regressions" / t.name;
        std::vector<fs::path> files;
        if (fs::is_directory(dir))
            for (const auto& e : fs::directory_iterator(dir))
                if (e.is_regular_file())
                    files.push_back(e.path());
        ASSERT_FALSE(files.empty()) << "no regression inputs for " << t.name;
        for (const fs::path& file : files) {
            SCOPED_TRACE(std::string(t.name) + "/" + file.filename().string());
            std::ifstream in(file, std::ios::binary);
            // An exact-size block, as the fuzzer gives, so a read past the input is seen.
            const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            t.body(data.data(), data.size());
        }
    }
}

} // namespace
