#pragma once
// The log view of the security page: the last lines of app.log and of the mode's core log,
// following what is appended each second while it is open, with every secret masked.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <memory>

#include "service/log_follow.h"

namespace korvi::ui {

class PageContext;

class LogView final : public QDialog {
 public:
  LogView(QWidget* parent, PageContext& ctx);
  ~LogView() override;

  // Reads what the logs gained since the last call (their last lines at the first).
  void poll();
  // Both panes as text, as shown (secrets masked).
  QString shown_text() const;
  void copy_all();
  void open_folder();

  QPlainTextEdit* app_pane() const { return app_pane_; }
  QPlainTextEdit* core_pane() const { return core_pane_; }
  QLabel* core_title() const { return core_title_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Pane {
    std::unique_ptr<service::LogFollower> follower;
    QPointer<QPlainTextEdit> edit;
  };
  void follow(Pane& pane, const std::filesystem::path& path, const service::LogRedactor& redact);

  PageContext& ctx_;
  QPointer<QPlainTextEdit> app_pane_;
  QPointer<QPlainTextEdit> core_pane_;
  QPointer<QLabel> core_title_;
  Pane app_;
  Pane core_;
  std::filesystem::path folder_;
};

}  // namespace korvi::ui
