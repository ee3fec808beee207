#pragma once
// A data folder of the benchmark's own under the temporary directory, removed with everything in
// it; the shared data generator that fills it.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vtq::bench {

class DataFolder {
  public:
    explicit DataFolder(const char* prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~DataFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The shared generator: VTQ_GEN_DATA, else beside the repository.
inline std::string generator() {
    if (const char* g = std::getenv("VTQ_GEN_DATA")) return g;
    return std::string(VTQ_SOURCE_DIR) + "../shared/tools/gen_data.py";
}

}  // namespace vtq::bench
