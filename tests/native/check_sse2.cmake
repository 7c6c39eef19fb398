# cmake -DOBJDUMP=objdump -DLIBRARY=libtarvik_core.a -DWANT=present|absent -P
# Fails unless the SSE2 code of fit.cpp (its movmskpd instructions) is present
# in, or absent from, the disassembled library as WANT says.
execute_process(COMMAND ${OBJDUMP} -d ${LIBRARY}
                OUTPUT_VARIABLE asm RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${LIBRARY} failed: ${rc}")
endif()
string(REGEX MATCHALL "movmskpd" hits "${asm}")
list(LENGTH hits n)
message(STATUS "movmskpd instructions in ${LIBRARY}: ${n}")
if(WANT STREQUAL "present" AND n EQUAL 0)
  message(FATAL_ERROR "the SSE2 code is missing from this build")
elseif(WANT STREQUAL "absent" AND NOT n EQUAL 0)
  message(FATAL_ERROR "the scalar build still holds SSE2 code")
endif()
