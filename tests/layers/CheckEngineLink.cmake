# Builds the engine link probe (a program linked as an engine test is, calling window code) and
# fails unless its link fails for want of the window symbol. Run by ctest:
#   cmake -DBUILD_DIR=<build folder> -DTARGET=<probe target> -DSYMBOL=<text of the missing symbol> -P CheckEngineLink.cmake
foreach(required BUILD_DIR TARGET SYMBOL)
    if(NOT ${required})
        message(FATAL_ERROR "CheckEngineLink.cmake needs -D${required}=...")
    endif()
endforeach()

execute_process(
    COMMAND ${CMAKE_COMMAND} --build "${BUILD_DIR}" --target "${TARGET}"
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    RESULT_VARIABLE status)

if(status EQUAL 0)
    message(FATAL_ERROR "${TARGET} linked: an engine test can reach window code, so the engine "
                        "libraries or their framework archive now carry the window modules.")
endif()

string(FIND "${output}" "undefined reference" undefined_at)
string(FIND "${output}" "${SYMBOL}" symbol_at)
if(undefined_at EQUAL -1 OR symbol_at EQUAL -1)
    message(FATAL_ERROR "${TARGET} failed for another reason than the missing window symbol "
                        "'${SYMBOL}':\n${output}")
endif()

message(STATUS "${TARGET} does not link: the window symbol '${SYMBOL}' is out of the engine's reach.")
