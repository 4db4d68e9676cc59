/*
 * Turns a secret into a marked, bit-inverted blob and back; inversion undoes itself, so one helper
 * serves both directions.
 */
#include "platform/fake/data_protection_fake.h"

namespace korvi::platform {

namespace {
std::string invert(std::string_view s) {
  std::string out(s);
  // The outer cast drops the high bits that ~ sets after promotion to int: 'A' (0x41) becomes
  // 0xBE.
  for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
  return out;
}
}  // namespace

DataProtection::Protected FakeDataProtection::protect(std::string_view plain) {
  ++protect_calls;
  if (fail_protect) return {std::nullopt, "ключ недоступен"};
  return {std::string(MARKER) + invert(plain), {}};
}

DataProtection::Unprotected FakeDataProtection::unprotect(std::string_view blob) {
  std::string_view marker(MARKER);
  // A blob shorter than the marker ends here too, since substr clamps to what is there.
  if (blob.substr(0, marker.size()) != marker) return {Status::not_protected, {}, {}};
  std::string plain = invert(blob.substr(marker.size()));
  for (char c : plain) {
    // The real backends authenticate; here a control byte stands for a damaged blob.
    if (static_cast<unsigned char>(c) < 0x20) return {Status::failed, {}, "повреждённые данные"};
  }
  return {Status::ok, plain, {}};
}

}  // namespace korvi::platform
