// The result files of the calibrations.
#include "calibration/result_files.hpp"

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "core/base/console.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/process_context.hpp"

namespace zavro {

namespace {

namespace fs = std::filesystem;

std::set<fs::path> own_files;        // the files the current calibration wrote
std::set<fs::path> cleared_folders;  // the folders it has cleared

fs::path full_name(const std::string& name) {
    std::error_code failure;
    const fs::path absolute = fs::absolute(name, failure);
    if (failure) return fs::path(name);
    const fs::path canonical = fs::weakly_canonical(absolute, failure);
    return failure ? absolute : canonical;
}

// Removes from `folder` the result files that are not the current
// calibration's, under their plain names and with the run number of a
// calibration's model runs in front.
void clear_folder(const fs::path& folder) {
    const std::string prefix = run_number_prefix(process_context.rank);
    std::string removed;
    for (std::string_view name : calibration_result_names()) {
        for (const std::string& form : {std::string(name), prefix + std::string(name)}) {
            const fs::path candidate = folder / form;
            if (own_files.count(candidate) != 0) continue;
            std::error_code failure;
            if (fs::is_regular_file(candidate, failure) && fs::remove(candidate, failure)) removed += " " + form;
        }
    }
    if (!removed.empty())
        std::printf("Removed the result files of an earlier calibration from %s:%s\n", folder.string().c_str(),
                    removed.c_str());
}

// While it stands, names are taken from the working folder (the control
// file's folder, where every calibration writes its result files), not from
// the project and output folders that the last model run left set.
class working_folder_names {
public:
    working_folder_names()
        : project_(project_directory), output_(output_directory), output_set_(output_directory_set) {
        reset_project_folders();
    }
    ~working_folder_names() {
        project_directory = project_;
        output_directory = output_;
        output_directory_set = output_set_;
    }
    working_folder_names(const working_folder_names&) = delete;
    working_folder_names& operator=(const working_folder_names&) = delete;

private:
    std::string project_, output_;
    int output_set_;
};

}  // namespace

void start_calibration_results() {
    own_files.clear();
    cleared_folders.clear();
    clear_calibration_inputs();
}

void keep_calibration_result(const file_handle& file) {
    if (file.is_open()) own_files.insert(full_name(file.name));
}

bool result_file_clash(std::string_view label, const std::string& path, std::string_view owner) {
    if (path.empty()) return false;
    const fs::path input = full_name(path);
    const working_folder_names working_folder;
    const std::string prefix = run_number_prefix(process_context.rank);
    for (std::string_view name : calibration_result_names()) {
        for (const std::string& form : {std::string(name), prefix + std::string(name)}) {
            std::string place;
            if (!locate_file_name(form, "a", place) || full_name(place) != input) continue;
            print_error("Error: %s %s, named in %s, is the result file %s, which the calibration writes or "
                        "removes: the calibration is not started and nothing has been written or removed. Give "
                        "the file another name.\n  (File: %s)\n",
                        std::string(label).c_str(), path.c_str(), std::string(owner).c_str(), form.c_str(),
                        path.c_str());
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

bool open_in_working_folder(file_handle& file, std::string_view name, std::string_view mode) {
    const working_folder_names working_folder;
    return file.open(name, mode);
}

bool open_calibration_result(file_handle& file, std::string_view name, std::string_view mode) {
    const working_folder_names working_folder;
    std::string place;
    if (locate_file_name(std::string(name), mode, place)) {
        const fs::path folder = full_name(place).parent_path();
        if (cleared_folders.insert(folder).second) clear_folder(folder);
    }
    if (!file.open(name, mode)) return false;
    keep_calibration_result(file);
    return true;
}

}  // namespace zavro
