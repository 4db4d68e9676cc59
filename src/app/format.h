#pragma once
// The few formatting functions every display shares (window and console alike). Pure, no state.
#include <optional>
#include <string>
#include <string_view>

namespace korvi::app {

// Colours are "#RRGGBB" with upper-case digits; t is clamped to [0, 1] and each channel cut
// towards zero, so the result is exactly what the palette arithmetic expects.
std::string blend(std::string_view color_a, std::string_view color_b, double t);

// Russian plural form for a count: one ("узел"), few ("узла"), many ("узлов"). A copy, so a
// caller may pass the forms as temporaries and keep the result.
std::string plural_ru(long long count, std::string_view one, std::string_view few, std::string_view many);

// "1.50 KB" (B … TB, then PB however large) and "1.5 KB/s" (B/s … GB/s, then TB/s).
std::string format_bytes(double size);
std::string format_rate(double rate);

// Palette key for a latency: absent "muted", below 80 "pink", below 160 "progress_violet", else "red".
std::string_view latency_color(std::optional<long long> ms);

// Session timer "HH:MM:SS"; hours are not wrapped (100 hours read "100:00:00").
std::string timer_text(double seconds);

}  // namespace korvi::app
