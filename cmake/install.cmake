# What `cmake --install` puts where, and so what the Debian packages (debian/, make package)
# divide among themselves: the two programs, their manual pages, the README, the licence and the
# example cycle, and the library as the CMake package
# `stirling` (find_package(stirling CONFIG) gives the target stirling::stirling) and as the
# pkg-config module `stirling`. The program frame and the picture kit are not installed.
include(CMakePackageConfigHelpers)

install(TARGETS stirling stirling-plot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS stirling_library EXPORT stirling-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Unspecified
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/stirling DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Manual pages and the changelog compressed as Debian wants them: gzip -9, and no name or time
# stamp in the header (-n), so that the same page gives the same bytes.
find_program(GZIP gzip)
set(stirling_compressed)
foreach(file man/stirling.1 man/stirling-plot.1 debian/changelog)
  get_filename_component(name ${file} NAME)
  set(out ${PROJECT_BINARY_DIR}/compressed/${name})
  if(GZIP)
    add_custom_command(OUTPUT ${out}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${file} ${out}
      COMMAND ${GZIP} -9nf ${out}
      DEPENDS ${PROJECT_SOURCE_DIR}/${file} VERBATIM)
    list(APPEND stirling_compressed ${out}.gz)
  else()
    list(APPEND stirling_compressed ${PROJECT_SOURCE_DIR}/${file})
  endif()
endforeach()
add_custom_target(stirling_compressed_docs ALL DEPENDS ${stirling_compressed})
list(POP_FRONT stirling_compressed man1 man1_plot changelog)
install(FILES ${man1} ${man1_plot} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md HACKING.md debian/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The table the manual page's example runs.
install(FILES examples/stirling.dat DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(stirling_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/stirling)
install(EXPORT stirling-targets NAMESPACE stirling:: DESTINATION ${stirling_cmake_dir})
configure_package_config_file(cmake/stirling-config.cmake.in
  ${PROJECT_BINARY_DIR}/stirling-config.cmake INSTALL_DESTINATION ${stirling_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/stirling-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/stirling-config.cmake
              ${PROJECT_BINARY_DIR}/stirling-config-version.cmake
        DESTINATION ${stirling_cmake_dir})

# The pkg-config module names the folders of the prefix it is installed into, which
# `cmake --install --prefix` chooses only then: it is written at install time.
set(STIRLING_PC_PREFIX @STIRLING_PC_PREFIX@)
configure_file(cmake/stirling.pc.in ${PROJECT_BINARY_DIR}/stirling.pc.in @ONLY)
install(CODE "
  set(STIRLING_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(pc_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
  message(STATUS \"Installing: \${pc_dir}/stirling.pc\")
  configure_file(\"${PROJECT_BINARY_DIR}/stirling.pc.in\" \"\${pc_dir}/stirling.pc\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_dir}/stirling.pc\")
")
