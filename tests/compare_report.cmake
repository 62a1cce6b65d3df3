# Runs PROGRAM in WORKDIR and requires exit status 0 and a standard output that is the file
# EXPECTED byte for byte. Standard error is not compared: notices may go there.
#   cmake -DPROGRAM=... -DWORKDIR=... -DEXPECTED=... -P compare_report.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND "${PROGRAM}" WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE out RESULT_VARIABLE status)
file(READ "${EXPECTED}" expected)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} exited with ${status}; it printed:\n${out}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the report is not ${EXPECTED}; it reads:\n${out}")
endif()
