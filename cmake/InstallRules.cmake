# What `cmake --install` puts below the prefix: the compiler, its
# migration tool and the installer in bin, their manual pages, and the
# CMake package of the compiler in lib/cmake/Stubwright.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS stubwright EXPORT StubwrightTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/stubwright.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(TARGETS stubwright-migrate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/stubwright-migrate.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The installer (target installer) is built as a program named install;
# installed under that name it would hide the system's own install command.
set(QUILLNET_INSTALLER_TARGET installer)
if(TARGET ${QUILLNET_INSTALLER_TARGET})
  install(PROGRAMS $<TARGET_FILE:${QUILLNET_INSTALLER_TARGET}> DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME quillnet-install)
  install(FILES man/quillnet-install.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  unset(QUILLNET_INSTALLER_TARGET)
endif()

set(STUBWRIGHT_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Stubwright)
install(EXPORT StubwrightTargets NAMESPACE Stubwright:: DESTINATION ${STUBWRIGHT_PACKAGE_DIR})
configure_package_config_file(cmake/StubwrightConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/StubwrightConfig.cmake
  INSTALL_DESTINATION ${STUBWRIGHT_PACKAGE_DIR})
# The package provides a program, not libraries, so a project of any word
# size may use it.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/StubwrightConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/StubwrightConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/StubwrightConfigVersion.cmake
  cmake/StubwrightGenerate.cmake
  cmake/pmap_cln.h
  DESTINATION ${STUBWRIGHT_PACKAGE_DIR})
