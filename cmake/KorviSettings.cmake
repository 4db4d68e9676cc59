# Build-time settings: endpoints and the built-in fallback node. Cache variables so a packager can
# override them; the settings record may override the endpoints at run time for tests and the demo.
set(KORVI_WEB_BASE "https://korvi.example.net" CACHE STRING "Account service base URL")
set(KORVI_IPAPI_BASE "http://ip-api.com" CACHE STRING "ip-api base URL")
set(KORVI_PROBE_URLS
    "http://ip-api.com/json/?lang=ru;https://www.gstatic.com/generate_204;https://www.wikipedia.org/;http://connectivitycheck.gstatic.com/generate_204"
    CACHE STRING "Tunnel probe URLs (four, ';'-separated)")
set(KORVI_SOCKS_PROBE_TARGETS "1.1.1.1;77.88.8.8;8.8.8.8;9.9.9.9"
    CACHE STRING "SOCKS probe targets (four, ';'-separated, a.b.c.d or a.b.c.d:port)")

# Fallback node: documentation address (RFC 5737) and ids generated for this build.
set(KORVI_FALLBACK_IP "192.0.2.10" CACHE STRING "Fallback node address")
set(KORVI_FALLBACK_ID "68f666ad-f072-4ba0-b279-96d0aa4b301d" CACHE STRING "Fallback node user id")
set(KORVI_FALLBACK_PBK "KZBI6UP2u0ZS8F32qCukcInYYEaQOIPUm5lbzuGOvIo" CACHE STRING "Fallback node REALITY public key")
set(KORVI_FALLBACK_SID "29238e61" CACHE STRING "Fallback node REALITY short id")
set(KORVI_FALLBACK_SNI "www.example.com" CACHE STRING "Fallback node server name")
set(KORVI_FALLBACK_NAME "Резервный узел" CACHE STRING "Fallback node display name")

# app.log is renamed to app.log.1 (replacing the older one) before it would grow past this size.
set(KORVI_LOG_MAX_BYTES "4194304" CACHE STRING "Size bound of app.log in bytes")
