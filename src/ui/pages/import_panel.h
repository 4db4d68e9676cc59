#pragma once
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>

#include "ui/servers_model/import_preview.h"
#include "ui/widgets/rounded_frame.h"

class QLabel;
class QMenu;
class QVBoxLayout;

namespace korvi::ui {

class FlatButton;

// The import box. A large text pasted or dropped into it goes to large_paste instead of being
// inserted at once, which would freeze the window while the document builds its blocks.
class ImportBox : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  // Takes the whole text (the selection it replaces is the hook's business); false inserts it here.
  void set_large_paste(qsizetype from_chars, std::function<bool(const QString&)> hook) {
    large_from_ = from_chars;
    large_paste_ = std::move(hook);
  }

 protected:
  void insertFromMimeData(const QMimeData* source) override;

 private:
  qsizetype large_from_ = 0;
  std::function<bool(const QString&)> large_paste_;
};

// The upper half of the servers page: header with its three buttons, the import box, the preview
// under it and the import button. It only lays out and shows; the page acts on its buttons.
class ImportPanel : public RoundedFrame {
 public:
  explicit ImportPanel(QWidget* parent);

  ImportBox* box() const { return box_; }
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
  ImportBox* box_;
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
