# The Linux package: a gzip-compressed tar of the install tree that `cmake --install` makes, which
# is what the self-update unpacks into a version's folder (apps/tracker/core/update). `make package`
# builds it from the release build as build/release/quobe-<version>-linux-x86_64.tar.gz; it is
# then signed with minisign and offered in the update manifest.
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME quobe)
set(CPACK_PACKAGE_VENDOR Quobe)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quobe: logs ETS2 and ATS deliveries from the system tray")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "quobe-${PROJECT_VERSION}-linux-x86_64")
# The install tree itself (bin/quobe, ...) with no folder around it.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
