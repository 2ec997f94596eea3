# The embedding step of a firmware library, in script mode:
# cmake -DTOOL=... -DOUTPUT=... -DSAMPLE=0|1 -DBLOCK=... -DIMAGE0=... -DIMAGE1=... -P this file.
# The SHA-256 of each image is taken here, from the very files the tool embeds, so that what the
# program says it carries is what it carries; the tool writes it into the table.
foreach(number 0 1)
    if(NOT EXISTS "${IMAGE${number}}")
        message(FATAL_ERROR "firmware image ${IMAGE${number}} cannot be read")
    endif()
    file(SHA256 "${IMAGE${number}}" sha${number})
endforeach()
execute_process(COMMAND "${TOOL}" "${OUTPUT}" "${SAMPLE}" "${BLOCK}" "${IMAGE0}" "${IMAGE1}"
                        "${sha0}" "${sha1}"
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the firmware images could not be embedded")
endif()
