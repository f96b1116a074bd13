# The session token vault: the portable core with this platform's credential store, and its tests.
# Included by host/CMakeLists.txt; paths are relative to this file so that it can be included alone.
set(QUIB_VAULT_ROOT "${CMAKE_CURRENT_LIST_DIR}/..")

add_library(quib_vault STATIC "${QUIB_VAULT_ROOT}/src/vault.cpp")
target_include_directories(quib_vault PUBLIC "${QUIB_VAULT_ROOT}/src")
if(WIN32)
  target_sources(quib_vault PRIVATE "${QUIB_VAULT_ROOT}/src/windows/credential_manager.cpp")
  target_link_libraries(quib_vault PRIVATE advapi32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_sources(quib_vault PRIVATE "${QUIB_VAULT_ROOT}/src/linux/secret_service.cpp")
  target_link_libraries(quib_vault PRIVATE PkgConfig::LIBSECRET)
  # The Secret Service item's "application" attribute.
  target_compile_definitions(quib_vault PRIVATE QUIB_SECRET_APPLICATION="${QUIB_APP_ID}")

  add_executable(vault_test "${QUIB_VAULT_ROOT}/tests/vault_test.cpp"
                            "${QUIB_VAULT_ROOT}/tests/secret_service_test.cpp")
  target_link_libraries(vault_test PRIVATE quib_vault PkgConfig::LIBSECRET GTest::gtest_main)
  # The Secret Service tests need the test desktop's D-Bus session and keyring.
  gtest_discover_tests(vault_test TEST_PREFIX "vault." DISCOVERY_TIMEOUT 30)
endif()
