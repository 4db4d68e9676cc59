#pragma once
#include <QPlainTextEdit>
#include <QPointer>

#include "ui/servers_model/import_preview.h"
#include "ui/widgets/rounded_frame.h"

class QLabel;
class QMenu;
class QVBoxLayout;

namespace korvi::ui {

class FlatButton;

// The upper half of the servers page: header with its three buttons, the import box, the preview
// under it and the import button. It only lays out and shows; the page acts on its buttons.
class ImportPanel : public RoundedFrame {
 public:
  explicit ImportPanel(QWidget* parent);

  QPlainTextEdit* box() const { return box_; }
  QWidget* preview_area() const { return preview_; }
  FlatButton* import_button() const { return import_btn_; }
  FlatButton* paste_button() const { return paste_btn_; }
  FlatButton* config_button() const { return config_btn_; }
  FlatButton* clear_button() const { return clear_btn_; }
  QMenu* box_menu() const { return box_menu_; }
  QAction* menu_paste() const { return menu_paste_; }
  QAction* menu_clear() const { return menu_clear_; }

  // Replaces the preview area's content and restyles the import button.
  void show_preview(const ImportPreview& preview);

 private:
  QPlainTextEdit* box_;
  QWidget* preview_;
  QVBoxLayout* preview_column_;
  FlatButton* import_btn_;
  FlatButton* paste_btn_;
  FlatButton* config_btn_;
  FlatButton* clear_btn_;
  QMenu* box_menu_;
  QAction* menu_paste_;
  QAction* menu_clear_;
};

// The pop-up menus of the page: dark, with the accent on the entry under the pointer.
QMenu* make_popup_menu(QWidget* parent);

}  // namespace korvi::ui
