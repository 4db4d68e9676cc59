// The import half of the servers page: the box, its delayed preview, paste, clear, the file pick
// and the import with its messages.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>

#include "servers_fixture.h"
#include "ui/style/palette.h"
#include "ui/widgets/flat_button.h"

namespace korvi::ui::testing {

using app::json;
namespace {

class ImportPanelTest : public ServersTest {
 protected:
  void SetUp() override {
    ServersTest::SetUp();
    // One node is stored before the page opens. That is why the list title starts as "УЗЛЫ: 1 из
    // 1" and the stored counts below are one above the number imported.
    write_nodes(json::array({node("Германия", "10.0.0.1")}));
  }
  FlatButton* import_btn() const { return page->import_panel()->import_button(); }
  // Text put into the box as a paste by the keyboard would, and the preview's pause waited out.
  void set_box(const std::string& text) {
    page->import_panel()->box()->setPlainText(QString::fromStdString(text));
    // 300 is well past the preview's pause, which the typing test below places between 150 and
    // 230.
    advance(300);
  }
};

TEST_F(ImportPanelTest, EmptyBoxShowsTheHintAndButtonsStandInOrder) {
  open();
  EXPECT_EQ(label("preview_hint"),
            "Вставьте JSON sing-box, ссылки (vless / vmess / trojan / ss) или путь к файлу — либо нажмите "
            "«КОНФИГ»");
  EXPECT_FALSE(import_btn()->isEnabled());
  EXPECT_EQ(import_btn()->text(), "ИМПОРТИРОВАТЬ");
  ImportPanel* panel = page->import_panel();
  // From left to right: paste, config, clear.
  EXPECT_LT(panel->paste_button()->x(), panel->config_button()->x());
  EXPECT_LT(panel->config_button()->x(), panel->clear_button()->x());
  EXPECT_EQ(panel->clear_button()->size(), QSize(80, 26));
  EXPECT_EQ(panel->config_button()->size(), QSize(100, 26));
}

TEST_F(ImportPanelTest, TypingRefreshesThePreviewOnlyAfterAPause) {
  open();
  type_into_box(link("a.com", "Москва"));
  ASSERT_TRUE(page->preview_pending());
  advance(150);
  EXPECT_EQ(label("preview_summary"), "<none>");
  // 300 will have passed since the first key when the next check runs, but only 150 since this
  // one. If the key did not restart the wait, the summary would already be there.
  type_into_box(" ");  // a key restarts the wait
  advance(150);
  EXPECT_EQ(label("preview_summary"), "<none>");
  // 150 + 80 = 230 since the last key: now the pause is over.
  advance(80);
  EXPECT_EQ(label("preview_summary"), "Найдено ссылок: 1  ·  готово: 1 узел");
  EXPECT_FALSE(page->preview_pending());
  EXPECT_TRUE(import_btn()->isEnabled());
  EXPECT_EQ(import_btn()->text(), "ИМПОРТИРОВАТЬ 1 УЗЕЛ");
  EXPECT_EQ(import_btn()->colors().fill, resolve_color("accent"));
}

TEST_F(ImportPanelTest, MixedLinksShowRowsWarningAndButton) {
  open();
  // Two complete links and a bare scheme without an address. The summary and the rows count only
  // the two that could be read; the third appears in the warning alone.
  clipboard->value =
      QString::fromStdString(link("a.com", "Москва") + "\n" + link("b.com", "Рига") + "\nvless://");
  QTest::mouseClick(page->import_panel()->paste_button(), Qt::LeftButton);
  // Read without advancing the timers: a paste by the button shows its preview at once, unlike
  // typing.
  EXPECT_EQ(label("preview_summary"), "Найдено ссылок: 2  ·  готово: 2 узла");
  EXPECT_NE(find<QWidget>("preview_row_0"), nullptr);
  EXPECT_NE(find<QWidget>("preview_row_1"), nullptr);
  EXPECT_EQ(find<QWidget>("preview_row_2"), nullptr);
  EXPECT_EQ(label("preview_broken"), "⚠  1 ссылка не распознано");
  EXPECT_EQ(import_btn()->text(), "ИМПОРТИРОВАТЬ 2 УЗЛА");
}

TEST_F(ImportPanelTest, PasteAddsALineAndAnEmptyClipboardSaysSo) {
  open();
  page->import_panel()->box()->setPlainText("первая строка");
  // The spaces and the line break around the link are trimmed, and a line break is put between it
  // and the text already in the box.
  clipboard->value = QString::fromStdString("  " + link("a.com", "Москва") + "\n");
  page->import_panel()->menu_paste()->trigger();
  EXPECT_EQ(page->import_panel()->box()->toPlainText().toStdString(),
            "первая строка\n" + link("a.com", "Москва"));
  EXPECT_EQ(label("preview_summary"), "Найдено ссылок: 1  ·  готово: 1 узел");  // at once

  page->import_panel()->menu_clear()->trigger();
  EXPECT_TRUE(page->import_panel()->box()->toPlainText().isEmpty());
  EXPECT_NE(label("preview_hint"), "<none>");

  // A clipboard holding only spaces counts as empty: the box stays as it was and a toast says so.
  clipboard->value = "   ";
  QTest::mouseClick(page->import_panel()->paste_button(), Qt::LeftButton);
  advance(150);
  EXPECT_EQ(toast_text(), "Буфер обмена пуст");
  EXPECT_TRUE(page->import_panel()->box()->toPlainText().isEmpty());
}

TEST_F(ImportPanelTest, ImportAppendsSavesAndSaysHowManyWithThePluralWord) {
  struct Case {
    int count;
    const char* toast;
  };
  // One count for each Russian plural form: 21 takes "узел", 22 "узла" and 25 "узлов". Being above
  // 20, they also show that the word follows the last digit, not the size of the number.
  for (const Case& c : {Case{21, "Импортировано 21 узел"}, Case{22, "Импортировано 22 узла"},
                        Case{25, "Импортировано 25 узлов"}}) {
    SCOPED_TRACE(c.count);
    // Gives each case a fresh store and page. GoogleTest has already run SetUp once and runs
    // TearDown at the end, so the calls stay paired in this order.
    TearDown();
    SetUp();
    open();
    std::string text;
    for (int i = 0; i < c.count; ++i)
      text += link("10.1.0." + std::to_string(i + 1), "Узел" + std::to_string(i)) + " ";
    set_box(text);
    QTest::mouseClick(import_btn(), Qt::LeftButton);
    advance(150);
    EXPECT_EQ(toast_text(), c.toast);
    EXPECT_EQ(stored()["servers"].size(), static_cast<std::size_t>(c.count + 1));
    EXPECT_EQ(stored()["servers"][0]["country"], "Германия");  // new nodes go to the end
    EXPECT_TRUE(page->import_panel()->box()->toPlainText().isEmpty());
    // A single arg() replaces both places marked %1, so shown and total are the same number.
    EXPECT_EQ(page->list_title()->text(), QString("УЗЛЫ: %1 из %1").arg(c.count + 1));
    // The summary stays readable; the measurement of all nodes announces itself after it.
    advance(2500);
    EXPECT_EQ(toast_text(), c.toast);
    advance(400);
    const QString after = toast_text();
    EXPECT_TRUE(after == "Проверяю все узлы..." || after.startsWith("Готово: ")) << after.toStdString();
  }
}

// A paste too large to read within a frame is read on a worker; the page answers as for a small one.
TEST_F(ImportPanelTest, LargePasteIsReadOffTheUiThreadAndEndsTheSame) {
  open();
  std::string text;
  for (int i = 0; text.size() < 2 * ServersPage::BACKGROUND_IMPORT_BYTES; ++i)
    text += link("10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1),
                 "Узел" + std::to_string(i)) +
            "\n";
  // Each link ends with one line break and holds no other, so counting them gives the number of
  // links.
  const int links = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  // The text goes into the box a slice at a time, the box read-only meanwhile; its preview is read
  // on a worker.
  clipboard->value = QString::fromStdString(text);
  page->import_panel()->paste_button()->click();
  EXPECT_TRUE(page->box_filling());
  EXPECT_TRUE(page->import_panel()->box()->isReadOnly());
  // Directly after the click only part of the text is in the box, which shows that it is filled in
  // slices.
  EXPECT_LT(page->import_panel()->box()->toPlainText().size(), clipboard->value.size());
  // The worker needs real time, while the page's timers move only through advance(), so each round
  // gives both. The loop ends as soon as the summary names the number of links; 500 rounds bound
  // the wait if it never does.
  for (int i = 0; i < 500 && !label("preview_summary").contains(QString::number(links)); ++i) {
    advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(label("preview_summary").contains(QString::number(links)))
      << label("preview_summary").toStdString();
  EXPECT_FALSE(page->box_filling());
  EXPECT_FALSE(page->import_panel()->box()->isReadOnly());
  // The button trims the text, so the last line break is missing from the box.
  EXPECT_EQ(page->import_panel()->box()->toPlainText(), clipboard->value.trimmed());
  QTest::mouseClick(import_btn(), Qt::LeftButton);
  // A second press while the first runs changes nothing.
  page->_import_servers();
  // The title still shows the one stored node until the import has finished, so its change is the
  // signal to stop waiting.
  for (int i = 0; i < 500 && page->list_title()->text() == "УЗЛЫ: 1 из 1"; ++i) {
    advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(page->list_title()->text(), QString("УЗЛЫ: %1 из %1").arg(links + 1));
  advance(100);
  // The word after the number depends on how many links were generated, so only the part before it
  // is compared.
  EXPECT_TRUE(toast_text().startsWith(QString("Импортировано %1 ").arg(links))) << toast_text().toStdString();
  EXPECT_EQ(stored()["servers"].size(), static_cast<std::size_t>(links + 1));
  EXPECT_TRUE(page->import_panel()->box()->toPlainText().isEmpty());
}

// Ctrl+V of a large text takes the same slices as the paste button, at the cursor; a box edited
// while the import runs keeps its text.
TEST_F(ImportPanelTest, KeyboardPasteOfALargeTextGoesInSlicesAndAnEditedBoxIsKept) {
  open();
  std::string text;
  for (int i = 0; text.size() < 2 * ServersPage::BACKGROUND_IMPORT_BYTES; ++i)
    text += link("10.3." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), "Узел") + "\n";
  const int links = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  const std::string typed = link("10.4.0.1", "Свой");
  set_box(typed + " ");
  QPlainTextEdit* box = page->import_panel()->box();
  // setPlainText() leaves the cursor at the start, and paste() inserts at the cursor; without this
  // the large text would land in front of the typed link.
  box->moveCursor(QTextCursor::End);
  // QPlainTextEdit::paste() reads the application's clipboard, not the in-memory one that the
  // paste button uses, so the text has to be put here.
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  box->paste();
  EXPECT_TRUE(page->box_filling());
  // The expected number is one higher because the link already in the box is counted with the
  // pasted ones.
  for (int i = 0; i < 500 && !label("preview_summary").contains(QString::number(links + 1)); ++i) {
    advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(label("preview_summary").contains(QString::number(links + 1)))
      << label("preview_summary").toStdString();
  // Nothing is trimmed on this path: the space after the typed link and the last line break both
  // stay.
  EXPECT_EQ(box->toPlainText(), QString::fromStdString(typed + " " + text));

  QTest::mouseClick(import_btn(), Qt::LeftButton);
  box->moveCursor(QTextCursor::Start);
  // The edit falls between the press and the end of the import. It damages the first link in the
  // box, yet the count below still includes that link, because the import works on the text as it
  // was when the button was pressed.
  QTest::keyClicks(box, "x");
  for (int i = 0; i < 500 && page->list_title()->text() == "УЗЛЫ: 1 из 1"; ++i) {
    advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The pasted links, the typed one and the node that was stored from the start.
  EXPECT_EQ(page->list_title()->text(), QString("УЗЛЫ: %1 из %1").arg(links + 2));
  // After an import the box is normally emptied; here it would take the user's new text with it,
  // so it is left alone.
  EXPECT_EQ(box->toPlainText(), QString::fromStdString("x" + typed + " " + text));
}

TEST_F(ImportPanelTest, DuplicatesAreCountedAndNothingNewSavesNothing) {
  // The stored node keeps its port as the text "443"; the link's number 443 is the same node.
  write_nodes(json::array({node("Германия", "10.0.0.1", "443")}));
  open();
  const std::string before = korvi::test::read_file(data() / "servers.json");
  set_box(link("10.0.0.1", "Копия"));
  QTest::mouseClick(import_btn(), Qt::LeftButton);
  advance(150);
  EXPECT_EQ(toast_text(), "Уже добавлено");
  // The whole file is compared, so a save that changed anything at all would show. The box also
  // keeps its text when nothing was added.
  EXPECT_EQ(korvi::test::read_file(data() / "servers.json"), before);
  EXPECT_FALSE(page->import_panel()->box()->toPlainText().isEmpty());

  // One new, one stored, one repeated inside the import, one broken.
  set_box(link("10.0.0.1", "Копия") + " " + link("10.0.0.9", "Новый") + " " + link("10.0.0.9", "Ещё") +
          " vless://");
  QTest::mouseClick(import_btn(), Qt::LeftButton);
  advance(150);
  EXPECT_EQ(toast_text(), "Импортировано 1 узел (дубликатов: 2, ошибок:…");  // the toast's cut
  EXPECT_EQ(stored()["servers"].size(), 2u);
}

TEST_F(ImportPanelTest, NothingToImportNamesWhatWasPassedOver) {
  open();
  struct Case {
    std::string text;
    const char* toast;
  };
  // The same unsupported kind twice: the toast names it once.
  const std::string tuic =
      R"({"outbounds": [{"type": "tuic", "server": "a"}, {"type": "tuic", "server": "b"}]})";
  for (const Case& c : {Case{"просто текст", "Вставьте ссылки или JSON-конфиг sing-box"},
                        Case{tuic, "Нечего импортировать: tuic"}}) {
    // No pause is waited out here, so the import has to read the box itself and cannot lean on a
    // finished preview.
    page->import_panel()->box()->setPlainText(QString::fromStdString(c.text));
    page->_import_servers();  // the button is disabled here; the operation still answers
    advance(150);
    EXPECT_EQ(toast_text(), c.toast);
  }
}

TEST_F(ImportPanelTest, SingboxSkippedKindShowsOnceAndCountsEveryTimeInTheToast) {
  open();
  // One usable outbound, two of an unsupported kind and one "direct". The preview names the kind
  // once, while the toast counts both entries; "direct" is not a server and is left out of both.
  const std::string config =
      std::string(R"({"outbounds": [{"type": "vless", "tag": "Рига", "server": "r.example", "uuid": ")") +
      kUuid + R"("}, {"type": "tuic", "server": "a"}, {"type": "tuic", "server": "b"}, {"type": "direct"}]})";
  page->import_panel()->box()->setPlainText(QString::fromStdString(config));
  advance(300);
  EXPECT_EQ(label("preview_summary"), "Найдено sing-box: 1  ·  готово: 1 узел");
  EXPECT_EQ(label("preview_skipped"), "⚠  пропущено (нет в Xray): tuic");
  QTest::mouseClick(import_btn(), Qt::LeftButton);
  advance(150);
  EXPECT_EQ(toast_text(), "Импортировано 1 узел (пропущено: 2)");
}

TEST_F(ImportPanelTest, TypedPathReadsTheFileAndAMissingOneIsText) {
  open();
  const std::filesystem::path file = dir.path() / "узлы.txt";
  std::ofstream(file) << link("a.com", "Москва") << "\n" << link("b.com", "Рим") << "\n";
  // The quotes around the path are taken off before the file is looked up. The preview then names
  // the file without its folder.
  page->import_panel()->box()->setPlainText(QString::fromStdString("\"" + file.string() + "\""));
  advance(300);
  EXPECT_EQ(label("preview_summary"), "Найдено файл узлы.txt: 2  ·  готово: 2 узла");
  // A path with no file behind it is read as ordinary text. It holds no links, so the summary
  // shows zeros and the button is disabled with a text of its own.
  page->import_panel()->box()->setPlainText(QString::fromStdString((dir.path() / "нет.txt").string()));
  advance(300);
  EXPECT_EQ(label("preview_summary"), "Найдено ссылок: 0  ·  готово: 0 узлов");
  EXPECT_EQ(import_btn()->text(), "НЕТ КОРРЕКТНЫХ УЗЛОВ");
  EXPECT_FALSE(import_btn()->isEnabled());
}

TEST_F(ImportPanelTest, FilePickReadsRemembersTheFolderAndReportsBadFiles) {
  open();
  // Cancelled: nothing happens; the first start folder is the desktop or the home folder.
  QTest::mouseClick(page->import_panel()->config_button(), Qt::LeftButton);
  EXPECT_EQ(dialog->asked, 1);
  EXPECT_EQ(dialog->title, "Выберите конфиг sing-box");
  EXPECT_EQ(dialog->filter,
            "Конфиг sing-box (*.json);;Текст и подписки (*.txt *.conf *.yaml *.yml);;Все файлы (*.*)");
  EXPECT_TRUE(QFileInfo(dialog->dir).isDir());
  // A cancelled dialog must not store a folder.
  EXPECT_FALSE(stored().contains("import_dir"));

  const std::filesystem::path folder = dir.path() / "конфиги";
  std::filesystem::create_directories(folder);
  struct Case {
    std::string name;
    std::string content;  // empty: a folder of that name
    const char* toast;
  };
  // Neither pick may put anything into the box. The second file holds only spaces, tabs and line
  // breaks, which counts as empty although its size is not zero.
  for (const Case& c : {Case{"папка.json", "", "Файл не прочитан: это папка, а не файл"},
                        Case{"пустой.json", " \n\t\n", "Файл пустой"}}) {
    const std::filesystem::path p = folder / c.name;
    if (c.content.empty()) {
      std::filesystem::create_directories(p);
    } else {
      std::ofstream(p) << c.content;
    }
    dialog->answer = QString::fromStdString(p.string());
    page->_pick_config_file();
    advance(150);
    EXPECT_EQ(toast_text(), c.toast) << c.name;
    EXPECT_TRUE(page->import_panel()->box()->toPlainText().isEmpty());
  }

  const std::filesystem::path good = folder / "подписка-на-очень-долгий-срок.txt";
  // A byte order mark in front and a byte that is not valid UTF-8 behind the link. Both are gone
  // from the box, while the line break after them stays.
  std::ofstream(good) << "\xEF\xBB\xBF" << link("a.com", "Москва") << "\xFF\n";
  dialog->answer = QString::fromStdString(good.string());
  page->_pick_config_file();
  advance(150);
  // The toast shows the first 26 characters of the file name and drops the rest, extension
  // included.
  EXPECT_EQ(toast_text(), "Загружен: подписка-на-очень-долгий-с");
  EXPECT_EQ(page->import_panel()->box()->toPlainText().toStdString(), link("a.com", "Москва") + "\n");
  EXPECT_EQ(label("preview_summary"), "Найдено ссылок: 1  ·  готово: 1 узел");
  // The folder is stored, not the file, and the second pick below has to start in it.
  EXPECT_EQ(stored().value("import_dir", ""), folder.string());

  page->_pick_config_file();
  EXPECT_EQ(dialog->dir.toStdString(), folder.string());
}

}  // namespace
}  // namespace korvi::ui::testing
