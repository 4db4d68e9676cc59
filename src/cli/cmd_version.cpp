#include <iostream>

#include "app/constants.h"
#include "cli/cli.h"

namespace {
korvi::cli::Registrar reg("version", "версия программы", [](korvi::cli::Context&) {
  std::cout << korvi::app::APP_VERSION << '\n';
  return 0;
});
}  // namespace
