#pragma once
#include <QLabel>
#include <functional>
#include <map>
#include <string>

#include "ui/shell/page_context.h"
#include "ui/widgets/rounded_frame.h"

namespace korvi::ui {

struct NavItem {
  RoundedFrame* frame = nullptr;
  QLabel* ico = nullptr;
  QLabel* txt = nullptr;
};

// The left column: header with the logo, the five navigation items, the status card.
class Sidebar : public RoundedFrame {
 public:
  Sidebar(QWidget* parent, std::function<void(const std::string&)> on_pick);

  // Highlights the item of the active page and dims the others.
  void set_active(const std::string& key);
  const std::map<std::string, NavItem>& nav_widgets() const { return nav_; }
  SideStatus status() const { return status_; }
  bool has_logo() const { return has_logo_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build_header();
  void build_nav();
  void build_status();

  std::function<void(const std::string&)> on_pick_;
  std::map<std::string, NavItem> nav_;
  std::string active_;
  SideStatus status_;
  bool has_logo_ = false;
};

}  // namespace korvi::ui
