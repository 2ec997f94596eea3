# The resources both Windows programs carry (desktop/windows/program.rc): the icon, a manifest
# (run as the user, the systems it was made for, the current common controls) and version
# information. Without them Windows shows a console program's file with a blank icon and no
# version, and may guess from the name that it installs something and ask for an administrator.

# The icon is drawn with Qt, which the cross build lacks; the native build's vk_export_icons
# writes it (see desktop/CMakeLists.txt) and the file is kept in the sources.
set(VK_WINDOWS_ICON ${PROJECT_SOURCE_DIR}/desktop/vk540-updater.ico CACHE FILEPATH
    "The programs' multi-size icon for the .exe files")
# The names in the version information and the manifest: plain ASCII, which the resource compiler
# takes in any code page.
set(VK_PRODUCT_NAME "Atualizador de Firmware VK540")
set(VK_COPYRIGHT "Copyright (C) 2026 ZORIVA TECNOLOGIA. Todos os direitos reservados.")
set(VK_WINDOWS_RESOURCES ${PROJECT_SOURCE_DIR}/desktop/windows)

# vk_windows_resources(TARGET FILE_NAME ASSEMBLY_NAME DESCRIPTION): TARGET carries the resources,
# named FILE_NAME.exe in its version information and ASSEMBLY_NAME in its manifest.
function(vk_windows_resources target vk_internal_name vk_assembly_name vk_description)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated/${target})
    set(vk_manifest ${generated}/program.manifest)
    configure_file(${VK_WINDOWS_RESOURCES}/program.manifest.in ${vk_manifest} @ONLY)
    configure_file(${VK_WINDOWS_RESOURCES}/program_resources.h.in
                   ${generated}/vk540_resources.h @ONLY)
    # One copy of the script per program, so that each compiles with its own header.
    set(script ${generated}/program.rc)
    configure_file(${VK_WINDOWS_RESOURCES}/program.rc ${script} COPYONLY)
    set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS
                 ${VK_WINDOWS_ICON} ${vk_manifest} ${generated}/vk540_resources.h)
    target_sources(${target} PRIVATE ${script})
    target_include_directories(${target} PRIVATE ${generated} ${PROJECT_SOURCE_DIR}/src)
endfunction()
