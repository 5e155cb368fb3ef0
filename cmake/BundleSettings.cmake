# Writes quorvane-bundle.json next to the executables. The signing posture is
# written as the signing-information dictionary the keychain decision reads.
if(QUORVANE_SIGNING_POSTURE STREQUAL "unsigned")
  set(QUORVANE_SIGNING_JSON "{\"flags\": 2, \"certificates\": []}")
elseif(QUORVANE_SIGNING_POSTURE STREQUAL "entitled")
  set(QUORVANE_SIGNING_JSON
    "{\"flags\": 2, \"certificates\": [], \"entitlements\": {\"keychain-access-groups\": [\"${QUORVANE_KEYCHAIN_ACCESS_GROUP}\"]}}")
elseif(QUORVANE_SIGNING_POSTURE STREQUAL "distribution")
  set(QUORVANE_SIGNING_JSON
    "{\"flags\": 0, \"certificates\": [\"Quorvane build certificate\"], \"entitlements\": {\"keychain-access-groups\": [\"${QUORVANE_KEYCHAIN_ACCESS_GROUP}\"]}}")
else()
  message(FATAL_ERROR "QUORVANE_SIGNING_POSTURE must be unsigned, entitled or distribution")
endif()
if(QUORVANE_KEYCHAIN_ACCESS_GROUP STREQUAL "")
  set(QUORVANE_KEYCHAIN_GROUP_JSON "")
else()
  set(QUORVANE_KEYCHAIN_GROUP_JSON "\n  \"QuorvaneKeychainAccessGroup\": \"${QUORVANE_KEYCHAIN_ACCESS_GROUP}\",")
endif()
set(QUORVANE_BUNDLE_SETTINGS_FILE ${CMAKE_BINARY_DIR}/bin/quorvane-bundle.json)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvane-bundle.json.in ${QUORVANE_BUNDLE_SETTINGS_FILE} @ONLY)

# Every build carries the same settings compiled in. A production build never reads the
# file: an edited file beside the executable cannot change the channel, the provider hosts
# or the transport policy, nor enable an override. Nor does any build's service started
# set-user-ID, which takes the compiled settings alone (with the test build's provider
# stand-in, when one is named). Other starts read the file, which tests edit.
file(READ ${QUORVANE_BUNDLE_SETTINGS_FILE} QUORVANE_BUNDLE_SETTINGS_TEXT)
if(NOT QUORVANE_SERVICE_PROVIDER_CONNECTION STREQUAL "")
  if(QUORVANE_BUILD_CHANNEL STREQUAL "production-signed")
    message(FATAL_ERROR "QUORVANE_SERVICE_PROVIDER_CONNECTION is for development builds only")
  endif()
  string(JSON QUORVANE_BUNDLE_SETTINGS_TEXT SET "${QUORVANE_BUNDLE_SETTINGS_TEXT}"
    QuorvaneProviderConnection "${QUORVANE_SERVICE_PROVIDER_CONNECTION}")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/QuorvanePlatform/BuiltInBundleSettings.inc
  CONTENT "R\"quorvane-bundle(@QUORVANE_BUNDLE_SETTINGS_TEXT@)quorvane-bundle\"\n" @ONLY)
