// Puts the working folder back when a model run is over: an output folder the
// run entered must not change where the caller reads and writes next.
#pragma once

#include <filesystem>
#include <system_error>

namespace zavro {

class working_folder_guard {
public:
    working_folder_guard() { saved_ = std::filesystem::current_path(failure_); }
    ~working_folder_guard() {
        if (!failure_ && !saved_.empty()) {
            std::error_code ignored;
            std::filesystem::current_path(saved_, ignored);
        }
    }
    working_folder_guard(const working_folder_guard&) = delete;
    working_folder_guard& operator=(const working_folder_guard&) = delete;

private:
    std::error_code failure_;
    std::filesystem::path saved_;
};

}  // namespace zavro
