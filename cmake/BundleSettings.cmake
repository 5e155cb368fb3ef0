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

# A production build carries the same settings compiled in and never reads the file: an
# edited file beside the executable cannot change the channel, the provider hosts or the
# transport policy, nor enable an override. Other builds read the file, which tests edit.
file(READ ${QUORVANE_BUNDLE_SETTINGS_FILE} QUORVANE_BUNDLE_SETTINGS_TEXT)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/QuorvanePlatform/BuiltInBundleSettings.inc
  CONTENT "R\"quorvane-bundle(@QUORVANE_BUNDLE_SETTINGS_TEXT@)quorvane-bundle\"\n" @ONLY)
