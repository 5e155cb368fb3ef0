# Run at every build (cmake -P): writes OUTPUT, the identity the build's programs and its
# broker service name when they negotiate, as a C++ string literal. It is a digest of every
# file the build compiles from (the sources, the build files) and of the settings the
# build was configured with, so two builds share it only when they were made alike from
# the same files: a service left running from before an upgrade, or installed from
# another checkout, names another. OUTPUT is rewritten only when the identity changed, so
# a build whose files did not change compiles and links nothing again for it.
#
#   cmake -DSOURCE=<checkout> -DOUTPUT=<file> -DCONFIGURATION=<text> -P BuildIdentity.cmake
foreach(required SOURCE OUTPUT CONFIGURATION)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "BuildIdentity.cmake needs -D${required}=...")
  endif()
endforeach()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SOURCE}
  ${SOURCE}/Sources/* ${SOURCE}/cmake/*)
list(APPEND files CMakeLists.txt)
list(SORT files)
set(listing "${CONFIGURATION}\n")
foreach(file IN LISTS files)
  file(SHA256 ${SOURCE}/${file} digest)
  string(APPEND listing "${digest} ${file}\n")
endforeach()
string(SHA256 identity "${listing}")
string(SUBSTRING "${identity}" 0 32 identity)
set(text "\"${identity}\"\n")
set(previous "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT previous STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
