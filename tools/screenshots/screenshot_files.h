#pragma once
// What every screenshot program needs: the folders the program reads, and one way to write a shot.
#include <QDir>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/environment.h"

namespace korvi::ui::testing {

// Writes the widget as name.png into dir and prints its path; false when it could not be written.
inline bool save_png(QWidget* widget, const QDir& dir, const QString& name) {
  const QString path = dir.filePath(name + QStringLiteral(".png"));
  if (!widget->grab().save(path)) {
    std::fprintf(stderr, "ui-screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// A data folder and a resource folder holding a core file and the window's logo files (as beside
// the installed program) under root, made the program's own; returns the data folder.
inline std::filesystem::path use_shot_folders(const std::filesystem::path& root) {
  const auto data = root / "data";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(root / "res");
  std::ofstream(root / "res" / "xray") << "";
  for (const char* file : {"logo.png", "logo.ico", "logo.svg"})
    std::filesystem::copy_file(std::filesystem::path(KORVI_UI_RESOURCE_DIR) / file, root / "res" / file,
                               std::filesystem::copy_options::overwrite_existing);
  app::set_resource_base(root / "res");
  app::set_data_dir(data);
  return data;
}

}  // namespace korvi::ui::testing
