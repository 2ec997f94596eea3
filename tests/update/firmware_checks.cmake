# One configure-time firmware check in script mode: cmake -DCHECK=... -DARG=...
# -DVK_BLOCK_PAYLOAD_SIZE=... -P this file.
# The calling test matches the message (or its absence) with a regular expression.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/EmbedFirmware.cmake)

if(CHECK STREQUAL "file")
    vk_check_firmware_file("${ARG}")
elseif(CHECK STREQUAL "release")
    # ARG is "IMAGE0,IMAGE1"; the sample images are the committed ones.
    string(REPLACE "," ";" images "${ARG}")
    list(GET images 0 image0)
    list(GET images 1 image1)
    set(samples ${CMAKE_CURRENT_LIST_DIR}/../../firmware)
    vk_check_release_images("${image0}" "${image1}" "${samples}/sample_image0.bin"
                            "${samples}/sample_image1.bin")
elseif(CHECK STREQUAL "length")
    vk_check_firmware_length("image" "${ARG}")
elseif(CHECK STREQUAL "reproduce")
    # ARG is the generator; SOURCE holds the committed images; OUT is a scratch folder.
    foreach(number 0 1)
        set(made ${OUT}/reproduced_sample_image${number}.bin)
        execute_process(COMMAND ${ARG} ${number} 174268 ${made} RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "the generator failed for image ${number}")
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                                ${SOURCE}/sample_image${number}.bin ${made}
                        RESULT_VARIABLE differs)
        if(differs)
            message(FATAL_ERROR "sample_image${number}.bin differs from what the generator makes")
        endif()
    endforeach()
endif()
message(STATUS "firmware check passed")
