// The tilted-plane project that the calibration tests' stand-in models run:
// the real model runs it, then a post-run script computes the outputs from
// "values.in", so the storm's results never reach a test.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/test_support.hpp"

namespace zavro_test {

// Copies the fixture projects into `folder` and cuts the tilted plane's
// 120-minute simulation to 10 minutes: each search runs the model many
// times, and a run only has to finish.
inline void copy_stand_in_projects(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", folder, fs::copy_options::recursive);
    const fs::path project_path = folder / "tilted_plane.prj";
    std::string project = read_file(project_path);
    const std::string full = "TOT_TIME         120", cut = "TOT_TIME         10";
    const std::size_t at = project.find(full);
    if (at == std::string::npos) throw std::runtime_error("tilted_plane.prj has no \"" + full + "\" line");
    project.replace(at, full.size(), cut);
    write_file(project_path, project);
}

}  // namespace zavro_test
