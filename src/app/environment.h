#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace korvi::app {

std::filesystem::path execution_dir();
// Where a file shipped with the program is; may name a file that does not exist.
std::filesystem::path get_resource_path(const std::string& relative_path);
bool _is_writable(const std::filesystem::path& directory);
std::filesystem::path resolve_data_dir();
// The same choice with the preferred (program) directory given.
std::filesystem::path resolve_data_dir(const std::filesystem::path& preferred);

// DATA_DIR: resolved on first use unless set beforehand (--data-dir, tests).
std::filesystem::path data_dir();
void set_data_dir(const std::filesystem::path& dir);
std::filesystem::path data_file(const std::string& name);
// Changes whenever set_data_dir is called, so a holder of an open data file can notice.
unsigned data_dir_generation();

// First lookup candidate for resources, standing for the directory a packaged build unpacks
// into; empty means only the executable's directory is searched.
void set_resource_base(const std::filesystem::path& dir);

// The folders the resource lookup searches, in its order.
std::vector<std::filesystem::path> resource_dirs();

// SEED_SERVERS_FILE: "default_servers.json" when the lookup finds it, otherwise the lookup's
// result for "servers.json".
std::filesystem::path seed_servers_file();

}  // namespace korvi::app
