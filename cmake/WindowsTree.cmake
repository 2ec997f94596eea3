# The Windows tree (included by the top-level CMakeLists.txt when WIN32): the layers below the
# window, the firmware images, the Win32 face, and the tests that make sense on
# Windows, built from GoogleTest's sources since Debian ships no mingw build of it.

include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)

if(VK_BUILD_TESTS)
    set(VK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built here")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${VK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # GoogleTest's own code is not ours to warn about. Its sources name GTest::gtest and
    # GTest::gtest_main themselves.
    foreach(target gtest gtest_main)
        target_compile_options(${target} PRIVATE -w)
    endforeach()
    enable_testing()

    # Each test program is one CTest entry, run whole under Wine (CMAKE_CROSSCOMPILING_EMULATOR):
    # discovering its cases would start Wine at build time, and once per case at test time.
    function(gtest_discover_tests target)
        cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TEST_PREFIX" "PROPERTIES")
        set(name ${ARG_TEST_PREFIX}${target})
        add_test(NAME ${name} COMMAND ${target})
        if(ARG_PROPERTIES)
            set_tests_properties(${name} PROPERTIES ${ARG_PROPERTIES})
        endif()
    endfunction()
endif()

vk_add_folders(VK_LAYERS EXCEPT src/qt emulator desktop)
# The tests that hold on Windows: the layers over fakes and the virtual clock, the Win32 port
# (its seam, and one update over COM1 against the emulator, which scripts/test starts), and the
# operator's runs of the Windows program. The pty, emulator, Qt, script, install and Linux
# guest tests are the Linux tree's.
if(VK_BUILD_TESTS)
    vk_add_folders(VK_TEST_FOLDERS
        EXCEPT tests/serial tests/qt tests/e2e tests/emulator tests/scripts tests/install tests/qemu
               tests/fuzz)
endif()
