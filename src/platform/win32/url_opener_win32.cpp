// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "platform/url_opener.h"

namespace korvi::platform {

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  // The length is passed explicitly, so the count has no terminating null and fits the string
  // exactly. Empty text returns earlier because the call treats a zero length as an error.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

class ShellUrlOpener final : public UrlOpener {
 public:
  // No value means success; otherwise the text describes the error. The returned HINSTANCE is not
  // a real handle, only a number to compare.
  std::optional<std::string> open_url(const std::string& url) override {
    std::wstring wide = widen(url);
    auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values up to 32 are error codes.
    if (rc <= 32) return "ShellExecuteW error " + std::to_string(static_cast<long long>(rc));
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<UrlOpener> make_default_url_opener() {
  return std::make_unique<ShellUrlOpener>();
}

}  // namespace korvi::platform
