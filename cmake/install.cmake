# What `cmake --install` and the Debian package (make package) put where: the two programs,
# their manual pages, the README and the licence, and the library as the CMake package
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
foreach(file man/stirling.1 man/stirling-plot.1 cmake/changelog)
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
install(FILES README.md HACKING.md cmake/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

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

# make package: a Debian package of all of it (cpack -G DEB), for the machine's architecture.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stirling)
set(CPACK_PACKAGE_VENDOR "Seed 67fd5c15 maintainers")
set(CPACK_PACKAGE_CONTACT "Seed 67fd5c15 maintainers <maintainers@stirling.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "work of a closed gas cycle and its phase-shift scan")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "stirling reads a closed cycle of air as a table of states (temperature and
density), computes every state's pressure from the ideal-gas law, integrates
p dv around the path with not-a-knot cubic-spline quadrature, and prints the
specific work of the cycle and the work with the temperature profile rotated
by -5 to +5 states. stirling-plot draws the study as an SVG picture.
.
The package also holds the numerical routines as a C++20 library (headers
under <stirling/...>, a static library, a CMake package and a pkg-config
module), which give the programs' figures to the last bit.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
