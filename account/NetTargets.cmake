# Connection test and UPnP port mapping (target account_net), included from account/CMakeLists.txt.
include(${CMAKE_SOURCE_DIR}/platform/net/UpnpTargets.cmake)
if(NOT TARGET account_net)
  velorin_library(account_net
    SOURCES
      ${CMAKE_SOURCE_DIR}/account/ConnectionTest.cpp
      ${CMAKE_SOURCE_DIR}/account/ConnectionTestProbes.cpp
      ${CMAKE_SOURCE_DIR}/account/ConnectionTestSystemInfo.cpp
      ${CMAKE_SOURCE_DIR}/account/StunMessage.cpp
      ${CMAKE_SOURCE_DIR}/account/UPnP.cpp
    DEPS shell_settings platform_upnp)
endif()
