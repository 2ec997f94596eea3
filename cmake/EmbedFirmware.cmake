# Libraries that carry two firmware images inside the program (no image file is read at run time).
# The tools that make and embed the images are named by VK_MAKE_SAMPLE_IMAGE_COMMAND and
# VK_EMBED_IMAGES_COMMAND (firmware/CMakeLists.txt): a target in a native tree, a program built
# for the build machine in a cross tree.
#
# vk_firmware_library(NAME IMAGE0 path IMAGE1 path SAMPLE ON|OFF [GENERATED])
#   Makes the static library NAME, which defines FirmwareImages and kSampleImages, with the image
#   paths in its properties VK_IMAGE0 and VK_IMAGE1, and VK_SAMPLE (1 for sample images, else 0).
#   The images are checked at configure time (present, not empty, at most 65,535 blocks of
#   VK_BLOCK_PAYLOAD_SIZE bytes) unless GENERATED says that the build makes them; the embedding
#   tool checks them again.
#
# vk_check_release_images(IMAGE0 IMAGE1 SAMPLE0 SAMPLE1)
#   Stops the configure step unless the two images of a release are two different files that are
#   not a sample image (compared by content: a renamed copy is caught too).
#
# vk_sample_firmware_library(NAME LENGTH0 n LENGTH1 n [AS_RELEASE])
#   The same with two sample images of the given lengths, made during the build. AS_RELEASE makes
#   test images that are not the samples (their marker says TEST) and carries them as a release's
#   (VK_SAMPLE 0), so that a test program may write them to a real serial line, as a release
#   would; only a test that wires that line to an emulated printer uses it.
#
# vk_carry_firmware(TARGET LIBRARY)
#   The program TARGET carries the images of LIBRARY (one made by the functions above) instead of
#   vk_firmware. A program links no firmware library itself: two would each define the table.

if(NOT VK_BLOCK_PAYLOAD_SIZE MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "EmbedFirmware.cmake needs VK_BLOCK_PAYLOAD_SIZE, the bytes of one block")
endif()
math(EXPR VK_FIRMWARE_MAX_LENGTH "65535 * ${VK_BLOCK_PAYLOAD_SIZE}")

function(vk_check_firmware_length what length)
    if(length EQUAL 0)
        message(FATAL_ERROR "Firmware ${what} is empty.")
    endif()
    if(length GREATER VK_FIRMWARE_MAX_LENGTH)
        message(FATAL_ERROR "Firmware ${what} holds ${length} bytes: more than 65,535 blocks of "
                            "${VK_BLOCK_PAYLOAD_SIZE} bytes (${VK_FIRMWARE_MAX_LENGTH} bytes).")
    endif()
endfunction()

function(vk_check_firmware_file path)
    if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
        message(FATAL_ERROR "Firmware image ${path} does not exist or is not a file.")
    endif()
    file(SIZE "${path}" length)
    vk_check_firmware_length("image ${path}" ${length})
endfunction()

function(vk_check_release_images image0 image1 sample0 sample1)
    file(SHA256 "${image0}" digest0)
    file(SHA256 "${image1}" digest1)
    foreach(sample "${sample0}" "${sample1}")
        file(SHA256 "${sample}" sampleDigest)
        foreach(number 0 1)
            if(digest${number} STREQUAL sampleDigest)
                message(FATAL_ERROR "Firmware image ${image${number}} is the sample image "
                                    "${sample}, not a printer firmware: a release refuses it.")
            endif()
        endforeach()
    endforeach()
    if(digest0 STREQUAL digest1)
        message(FATAL_ERROR "Firmware images ${image0} and ${image1} are the same image: a release "
                            "carries one for each family of models.")
    endif()
endfunction()

function(vk_firmware_library name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "GENERATED" "IMAGE0;IMAGE1;SAMPLE" "")
    if(NOT ARG_IMAGE0 OR NOT ARG_IMAGE1 OR NOT DEFINED ARG_SAMPLE)
        message(FATAL_ERROR "vk_firmware_library(${name}): IMAGE0, IMAGE1 and SAMPLE are required.")
    endif()
    if(NOT ARG_GENERATED)
        vk_check_firmware_file("${ARG_IMAGE0}")
        vk_check_firmware_file("${ARG_IMAGE1}")
    endif()
    if(ARG_SAMPLE)
        set(sample 1)
    else()
        set(sample 0)
    endif()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}_images.cpp)
    # A native tree names the tool by its target, a cross tree by the path of its host build.
    if(TARGET ${VK_EMBED_IMAGES_COMMAND})
        set(tool $<TARGET_FILE:${VK_EMBED_IMAGES_COMMAND}>)
    else()
        set(tool ${VK_EMBED_IMAGES_COMMAND})
    endif()
    add_custom_command(
        OUTPUT ${source}
        COMMAND ${CMAKE_COMMAND} -DTOOL=${tool} -DOUTPUT=${source} -DSAMPLE=${sample}
                -DBLOCK=${VK_BLOCK_PAYLOAD_SIZE} -DIMAGE0=${ARG_IMAGE0} -DIMAGE1=${ARG_IMAGE1}
                -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedImages.cmake
        DEPENDS ${VK_EMBED_IMAGES_COMMAND} ${ARG_IMAGE0} ${ARG_IMAGE1}
                ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedImages.cmake
        COMMENT "Embedding firmware images into ${name}"
        VERBATIM)
    add_library(${name} STATIC ${source})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    # The image files, for tests that check what reached a printer against what was carried, and
    # whether they are samples, for tests of what the program says about itself.
    set_target_properties(${name} PROPERTIES VK_IMAGE0 "${ARG_IMAGE0}" VK_IMAGE1 "${ARG_IMAGE1}"
                                             VK_SAMPLE ${sample})
endfunction()

function(vk_sample_firmware_library name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "AS_RELEASE" "LENGTH0;LENGTH1" "")
    if(ARG_AS_RELEASE)
        set(kind TEST)
        set(sample OFF)
    else()
        set(kind SAMPLE)
        set(sample ON)
    endif()
    string(TOLOWER ${kind} stem)
    set(images "")
    foreach(number 0 1)
        vk_check_firmware_length("${stem} image ${number} of ${name}" "${ARG_LENGTH${number}}")
        set(image ${CMAKE_CURRENT_BINARY_DIR}/${name}_${stem}${number}.bin)
        add_custom_command(
            OUTPUT ${image}
            COMMAND ${VK_MAKE_SAMPLE_IMAGE_COMMAND} ${number} ${ARG_LENGTH${number}} ${image}
                    ${kind}
            DEPENDS ${VK_MAKE_SAMPLE_IMAGE_COMMAND}
            COMMENT "Making ${stem} image ${number} of ${name}"
            VERBATIM)
        list(APPEND images ${image})
    endforeach()
    list(GET images 0 image0)
    list(GET images 1 image1)
    vk_firmware_library(${name} IMAGE0 ${image0} IMAGE1 ${image1} SAMPLE ${sample} GENERATED)
endfunction()

function(vk_carry_firmware target library)
    if(NOT TARGET ${library})
        message(FATAL_ERROR "vk_carry_firmware(${target}): ${library} is not a target.")
    endif()
    get_target_property(image0 ${library} VK_IMAGE0)
    if(NOT image0)
        message(FATAL_ERROR "vk_carry_firmware(${target}): ${library} is no firmware library.")
    endif()
    set_target_properties(${target} PROPERTIES VK_FIRMWARE ${library})
endfunction()
