# Compiled-in settings. Preset `default` keeps placeholder addresses; preset
# `local` points every service at the local back end on 127.0.0.1.
set(VELMORA_API_BASE_URL "https://api.example.invalid" CACHE STRING "Application API base address")
set(VELMORA_WEB_APP_ORIGIN "https://app.example.invalid" CACHE STRING "Training web-app origin")
set(VELMORA_IM_ENDPOINT "wss://im.example.invalid" CACHE STRING "Instant-messaging endpoint")
set(VELMORA_SLS_ENDPOINT "https://log.example.invalid" CACHE STRING "Remote log service endpoint")
set(VELMORA_SLS_PROJECT "velmo-app-log" CACHE STRING "Remote log service project")
set(VELMORA_SLS_LOGSTORE "tavrin-app-log" CACHE STRING "Remote log service store")
set(VELMORA_FLAGS_API_HOST "" CACHE STRING "Feature-flag service base address (empty: no client)")
set(VELMORA_FLAGS_CLIENT_KEY "" CACHE STRING "Feature-flag client key (empty: no client)")
set(VELMORA_ROOM_RELAY "" CACHE STRING "Media room relay address (empty: rooms simulated in the process)")
set(VELMORA_CONNECTIVITY_CONTROL "" CACHE STRING "Back end route whose connection kinds each window follows (empty: off)")
set(VELMORA_TRTC_SDK_APP_ID "0" CACHE STRING "Media SDK application id")
set(VELMORA_DISTRIBUTION_CHANNEL "" CACHE STRING "Distribution channel name")

# Development and test hooks of the executable (the media check, the first-frame
# report, forced capture answers, the local back end's connectivity control):
# compiled only when on. Presets `local` and `asan` turn it on; `default` (the
# shape of a production build) leaves it off.
option(VELMORA_DEV_HOOKS "Compile the development and test hooks" OFF)
if(VELMORA_DEV_HOOKS)
  set(VELMORA_DEV_HOOKS_VALUE 1)
else()
  set(VELMORA_DEV_HOOKS_VALUE 0)
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.h.in
               ${CMAKE_BINARY_DIR}/generated/velmora/build_config.h @ONLY)
add_library(velmora_config INTERFACE)
target_include_directories(velmora_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
